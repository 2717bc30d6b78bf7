#pragma once
// The converter's own failures: the message is printed after "tonecast: ".

#include <exception>
#include <string>
#include <utility>

class my_exception : public std::exception {
public:
    explicit my_exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// Throws the failure whose message is `prefix`, the file's `name`, then `suffix`.
[[noreturn]] inline void fail(const char* prefix, const char* name, const char* suffix = "") {
    throw my_exception(std::string(prefix) + name + suffix);
}
