/*
 * Builds DNS query messages and walks received ones record by record, without copying the
 * datagram. write_query puts every byte through a Writer that refuses what does not fit, so a
 * failed put ends in a result of 0. read_records moves one offset through the datagram: skip_name
 * steps over each name, and the callback gets offsets that read_name can turn into text. At a
 * compression pointer the two differ: skip_name stops after it, read_name jumps to its target.
 */
#include "discovery/MdnsMessage.h"

#include <algorithm>

namespace VTN {
namespace mdns {
namespace {

// Both top bits set mark a length byte as a pointer; with both clear, the lower six bits give at
// most 63.
constexpr unsigned char kPointerBits = 0xC0;
constexpr std::size_t kMaxLabelLength = 63;
// Type, class, time to live and data length after a record's name.
constexpr std::size_t kRecordFixedSize = 10;
// Type and class after a question's name.
constexpr std::size_t kQuestionFixedSize = 4;

// The casts come before the shifts because a byte promotes to int, where shifting 0x80 or more by
// 24 would leave the range. The bytes 00 00 00 78 read as 120.
std::uint32_t read32(const unsigned char* bytes) {
    return (static_cast<std::uint32_t>(bytes[0]) << 24) |
           (static_cast<std::uint32_t>(bytes[1]) << 16) |
           (static_cast<std::uint32_t>(bytes[2]) << 8) | static_cast<std::uint32_t>(bytes[3]);
}

// Appends to a message under construction; every write checks the room first.
class Writer {
public:
    Writer(unsigned char* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {}

    bool put16(std::uint16_t value) {
        // used_ never passes capacity_, so this unsigned difference is the true room left and
        // cannot wrap.
        if (capacity_ - used_ < 2) return false;
        buffer_[used_++] = static_cast<unsigned char>(value >> 8);
        buffer_[used_++] = static_cast<unsigned char>(value & 0xff);
        return true;
    }

    // The name as labels; a single trailing "." is the root, not an empty label.
    bool putName(const char* name, std::size_t length) {
        // "local." and "local" therefore both become a 5, the five letters and a 0, while "." or
        // an empty name becomes the single root byte 0.
        if (length > 0 && name[length - 1] == '.') --length;
        std::size_t start = 0;
        while (start < length) {
            std::size_t end = start;
            while (end < length && name[end] != '.') ++end;
            const std::size_t labelLength = end - start;
            // An empty label would end the name early; a longer one would read as a pointer.
            if (labelLength == 0 || labelLength > kMaxLabelLength) return false;
            if (capacity_ - used_ < 1 + labelLength) return false;
            buffer_[used_++] = static_cast<unsigned char>(labelLength);
            std::copy(name + start, name + end, buffer_ + used_);
            used_ += labelLength;
            start = end + 1;
            if (end + 1 == length) return false;  // "a..": the "." we kept ends in an empty label
        }
        if (capacity_ - used_ < 1) return false;
        buffer_[used_++] = 0;
        return true;
    }

    std::size_t used() const { return used_; }

private:
    unsigned char* buffer_;
    std::size_t capacity_;
    std::size_t used_ = 0;
};

}  // namespace

std::size_t MdnsMessage::write_query(void* buffer, std::size_t capacity,
                                     const std::vector<mdns_query_t>& questions,
                                     bool unicast_response) {
    // The count has to fit the header's 16-bit field. The capacity test is only an early
    // rejection; the Writer still checks each piece.
    if (questions.size() > 0xffff || capacity < header_size + 6 * questions.size()) return 0;
    Writer writer(static_cast<unsigned char*>(buffer), capacity);
    const std::uint16_t counts[6] = {0, 0, static_cast<std::uint16_t>(questions.size()), 0, 0, 0};
    for (std::uint16_t value : counts) {
        if (!writer.put16(value)) return 0;
    }
    const std::uint16_t questionClass =
        unicast_response ? static_cast<std::uint16_t>(class_in | unicast_response_bit) : class_in;
    for (const mdns_query_t& question : questions) {
        // A null name is written as the root, since length 0 keeps putName from reading through
        // the pointer. For "_vantrel._tcp.local." a question takes 21 + 4 bytes, so a message with
        // it alone is 37 bytes long.
        if (!writer.putName(question.name, question.name == nullptr ? 0 : question.length) ||
            !writer.put16(static_cast<std::uint16_t>(question.type)) ||
            !writer.put16(questionClass)) {
            return 0;
        }
    }
    return writer.used();
}

// Each pass moves forward, so the loop ends. On success offset is at most size, which lets
// read_records compute size - offset without wrapping.
bool MdnsMessage::skip_name(const void* data, std::size_t size, std::size_t& offset) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (;;) {
        if (offset >= size) return false;
        const unsigned char length = bytes[offset];
        if (length == 0) {
            ++offset;
            return true;
        }
        if ((length & kPointerBits) == kPointerBits) {
            if (size - offset < 2) return false;
            offset += 2;
            return true;
        }
        if (length > kMaxLabelLength) return false;
        offset += 1 + length;
    }
}

std::string MdnsMessage::read_name(const void* data, std::size_t size, std::size_t offset) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    std::string text;
    int labels = 0;
    int pointersInARow = 0;
    for (;;) {
        if (offset >= size) return {};
        const unsigned char length = bytes[offset];
        if (length == 0) break;
        if ((length & kPointerBits) == kPointerBits) {
            // Pointers may lead backwards or to themselves, so the loop cannot rely on offset
            // growing. Limiting pointers in a row here and labels below bounds the work together.
            if (size - offset < 2 || ++pointersInARow > max_pointers_in_a_row) return {};
            // The low six bits and the next byte form an offset from the start of the message: C0
            // 0C gives 12, the first byte after the header. The next pass checks the target
            // against size.
            offset = (static_cast<std::size_t>(length & ~kPointerBits) << 8) | bytes[offset + 1];
            continue;
        }
        if (length > kMaxLabelLength || ++labels > max_labels) return {};
        pointersInARow = 0;
        if (size - offset - 1 < length) return {};
        // The whole name is still checked after the text is full, so that a malformed one
        // gives no text at all.
        const std::size_t room = max_name_text - text.size();
        const char* label = reinterpret_cast<const char*>(bytes + offset + 1);
        // With 250 characters held and a label of 10, room is 6: six are appended, the text
        // reaches 256 and the dot is left out.
        text.append(label, std::min<std::size_t>(length, room));
        if (text.size() < max_name_text) text.push_back('.');
        offset += 1 + length;
    }
    // The root name also gives an empty text, so a caller cannot tell it from a malformed one.
    return text;
}

std::size_t MdnsMessage::read_records(int sock, const sockaddr* from, std::size_t addrlen,
                                      const void* data, std::size_t size,
                                      mdns_record_callback_fn callback, void* user_data) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    if (bytes == nullptr || size < header_size) return 0;
    const std::uint16_t queryId = read16(bytes);
    const std::uint16_t questions = read16(bytes + 4);
    const std::uint16_t sectionCounts[3] = {read16(bytes + 6), read16(bytes + 8),
                                            read16(bytes + 10)};
    const mdns_entry_type sections[3] = {mdns_entry_type::answer, mdns_entry_type::authority,
                                         mdns_entry_type::additional};

    std::size_t offset = header_size;
    for (std::uint16_t q = 0; q < questions; ++q) {
        if (!skip_name(data, size, offset) || size - offset < kQuestionFixedSize) return 0;
        offset += kQuestionFixedSize;
    }

    std::size_t handed = 0;
    for (int section = 0; section < 3; ++section) {
        for (std::uint16_t r = 0; r < sectionCounts[section]; ++r) {
            const std::size_t nameOffset = offset;
            if (!skip_name(data, size, offset) || size - offset < kRecordFixedSize) {
                return handed;
            }
            // This is the length on the wire, not of the text: 2 for a name that is just a
            // pointer.
            const std::size_t nameLength = offset - nameOffset;
            const std::uint16_t type = read16(bytes + offset);
            const std::uint16_t rclass = read16(bytes + offset + 2);
            const std::uint32_t ttl = read32(bytes + offset + 4);
            const std::size_t dataLength = read16(bytes + offset + 8);
            offset += kRecordFixedSize;
            // Data past the end: the record is not handed over, and nothing can follow it.
            if (size - offset < dataLength) return handed;
            // Counted before the call, so the record at which the callback stops the reading is
            // included.
            ++handed;
            if (callback(sock, from, addrlen, sections[section], queryId, type, rclass, ttl,
                         data, size, nameOffset, nameLength, offset, dataLength,
                         user_data) != 0) {
                return handed;
            }
            offset += dataLength;
        }
    }
    return handed;
}

}  // namespace mdns
}  // namespace VTN
