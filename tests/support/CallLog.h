#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// Calls made on a fake or a recording delegate, each written as one line such as
// `remove(11,2,5,cb,77)`, so a test compares a whole call, argument order included, with one
// expectation. Texts are quoted, pointers show as "cb" or "null", maps and lists list their
// entries.
//
// Thread safety: safe for concurrent use.
class CallLog {
public:
    template <typename... Args>
    void add(const char* name, const Args&... args) {
        std::ostringstream line;
        line << name << '(';
        [[maybe_unused]] const char* separator = "";
        ((line << separator, write(line, args), separator = ","), ...);
        line << ')';
        std::function<void()> observer;
        {
            std::lock_guard<std::mutex> lock(callsMutex_);
            if (calls_.empty()) firstStamp_ = ++clock();
            calls_.push_back(line.str());
            observer = observer_;
        }
        if (observer) observer();
    }

    // Runs `observer` on the calling thread after each call is written, outside the log's
    // lock: a test reads what the library holds as the report is made.
    void observe(std::function<void()> observer) {
        std::lock_guard<std::mutex> lock(callsMutex_);
        observer_ = std::move(observer);
    }

    // When the first call arrived, on a clock every log of the process shares (0 before it):
    // of two logs, the one with the smaller stamp heard first.
    std::uint64_t firstStamp() const {
        std::lock_guard<std::mutex> lock(callsMutex_);
        return firstStamp_;
    }

    std::vector<std::string> calls() const {
        std::lock_guard<std::mutex> lock(callsMutex_);
        return calls_;
    }
    // The only call, or a text saying how many there were.
    std::string only() const {
        std::lock_guard<std::mutex> lock(callsMutex_);
        return calls_.size() == 1 ? calls_.front()
                                  : std::to_string(calls_.size()) + " calls";
    }
    std::size_t size() const {
        std::lock_guard<std::mutex> lock(callsMutex_);
        return calls_.size();
    }

    // How one argument is written. Record types are described as a text by the caller.
    static void write(std::ostream& out, const std::string& text) { out << '"' << text << '"'; }
    static void write(std::ostream& out, const char* text) { out << '"' << text << '"'; }
    static void write(std::ostream& out, bool flag) { out << (flag ? "true" : "false"); }
    template <typename T>
    static std::enable_if_t<std::is_arithmetic_v<T>> write(std::ostream& out, T number) {
        out << +number;
    }
    template <typename T>
    static std::enable_if_t<std::is_enum_v<T>> write(std::ostream& out, T value) {
        out << static_cast<std::int64_t>(value);
    }
    template <typename T>
    static void write(std::ostream& out, T* pointer) {
        out << (pointer == nullptr ? "null" : "cb");
    }
    template <typename T>
    static void write(std::ostream& out, const std::optional<T>& value) {
        if (value) {
            write(out, *value);
        } else {
            out << "none";
        }
    }
    template <typename A, typename B>
    static void write(std::ostream& out, const std::pair<A, B>& pair) {
        write(out, pair.first);
        out << '/';
        write(out, pair.second);
    }
    template <typename K, typename V>
    static void write(std::ostream& out, const std::map<K, V>& map) {
        out << '{';
        const char* separator = "";
        for (const auto& [key, value] : map) {
            out << separator;
            write(out, key);
            out << ':';
            write(out, value);
            separator = ",";
        }
        out << '}';
    }
    template <typename T>
    static void write(std::ostream& out, const std::vector<T>& list) {
        out << '[' << list.size() << ']';
    }

private:
    static std::atomic<std::uint64_t>& clock() {
        static std::atomic<std::uint64_t> ticks{0};
        return ticks;
    }

    mutable std::mutex callsMutex_;  // guards calls_, firstStamp_ and observer_
    std::function<void()> observer_;
    std::vector<std::string> calls_;
    std::uint64_t firstStamp_ = 0;
};
