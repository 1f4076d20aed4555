#pragma once
#include <string>
#include <utility>

namespace sablet {

// Result of a fallible rendering step: either the produced text or an error message.
class Outcome {
public:
    static Outcome success(std::string text) { return Outcome(true, std::move(text)); }
    static Outcome failure(std::string message) { return Outcome(false, std::move(message)); }

    bool ok() const { return ok_; }
    // The produced text when ok(), otherwise the error message.
    const std::string& value() const& { return value_; }
    std::string&& value() && { return std::move(value_); }

private:
    Outcome(bool ok, std::string value) : ok_(ok), value_(std::move(value)) {}
    bool ok_;
    std::string value_;
};

}  // namespace sablet
