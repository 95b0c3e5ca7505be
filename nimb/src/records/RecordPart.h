#pragma once

#include <memory>

namespace NIMB {

// A part of a record that only some kinds of request use, held apart and made when a writer
// first asks for it: the records of the other kinds carry a pointer, which matters where a burst
// of requests holds thousands of records at once. Read before any write, it is the part as
// default-made. A plain value like the record that holds it: a copy copies the part.
template <typename Part>
class RecordPart {
public:
    RecordPart() = default;
    RecordPart(const RecordPart& other) : held_(copyOf(other)) {}
    RecordPart& operator=(const RecordPart& other) {
        if (this != &other) {
            held_ = copyOf(other);
        }
        return *this;
    }
    RecordPart(RecordPart&&) noexcept = default;
    RecordPart& operator=(RecordPart&&) noexcept = default;
    ~RecordPart() = default;

    const Part& read() const { return held_ != nullptr ? *held_ : none(); }
    Part& write() {
        if (held_ == nullptr) {
            held_ = std::make_unique<Part>();
        }
        return *held_;
    }
    bool written() const { return held_ != nullptr; }

private:
    static std::unique_ptr<Part> copyOf(const RecordPart& other) {
        return other.held_ != nullptr ? std::make_unique<Part>(*other.held_) : nullptr;
    }
    // Never destroyed: a record may still be read while the process exits.
    static const Part& none() {
        static const Part* const empty = new Part();
        return *empty;
    }

    std::unique_ptr<Part> held_;
};

}  // namespace NIMB
