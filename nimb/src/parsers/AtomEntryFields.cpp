/*
 * Turns the children of one Atom entry into a folder or document record. Each child is classified
 * by name and namespace, then its attributes or its inner text are stored in the object's fields.
 * Those values wait there until `finish` moves them out, because any child may still decide which
 * record the entry becomes; metadata keys are the exception and go into the document at once.
 * Numbers pass through `readNumber` and dates through `secondsOf`, which works out the usual form
 * itself.
 */
#include "parsers/AtomEntryFields.h"

#include <limits>
#include <string_view>
#include <utility>

#include "parsers/XmlNamespaces.h"
#include "parsers/XmlReading.h"

namespace NIMB {

namespace {

// The characters `std::isspace` accepts in the "C" locale, so the number rule does not change with
// the locale of the process.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Gives -1 at the first character that is not a digit, a value that all range checks in
// `secondsOf` reject. The caller makes sure that `at + count` lies within the text.
int digitsAt(const std::string& text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return -1;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// 2024 is a leap year by the first clause and 2000 by the last; 1900 is none.
bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the date, in the proleptic Gregorian calendar.
std::int64_t daysSinceEpoch(int year, int month, int day) {
    // January and February count as the end of the year before. A leap day is then the last day of
    // its year and needs no case of its own below.
    const int y = month <= 2 ? year - 1 : year;
    const int era = y / 400;  // y >= 1969 here, so never negative
    const int yearOfEra = y - era * 400;
    // Counts from 1 March as day 0. With March as month 0, (153 * m + 2) / 5 is the number of days
    // before month m: April gives 155 / 5 = 31, May 308 / 5 = 61.
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
    // 1970-01-01 the era is 4, the year of the era 369, the day of the year 306 and the day of the
    // era 135080: 584388 + 135080 - 719468 = 0.
    return static_cast<std::int64_t>(era) * 146097 + dayOfEra - 719468;
}

}  // namespace

// The dates of a listing, two per entry: the form the service writes,
// "YYYY-MM-DDTHH:MM:SSZ", is read here directly (the general date parser costs more than the
// rest of an entry and gives the same seconds for it); any other text, or a value outside the
// plain ranges, goes to XmlReading::toSeconds.
Document AtomEntryFields::freshDocument() {
    Document document;
    // Stays 1 unless `finish` stores a document, which sets 2 or 0.
    document.objectType = 1;
    return document;
}

std::uint64_t AtomEntryFields::secondsOf(const std::string& text) {
    // The size is tested first, so the fixed positions after it lie within the text.
    if (text.size() == 20 && text[4] == '-' && text[7] == '-' && text[10] == 'T' &&
        text[13] == ':' && text[16] == ':' && text[19] == 'Z') {
        const int year = digitsAt(text, 0, 4);
        const int month = digitsAt(text, 5, 2);
        const int day = digitsAt(text, 8, 2);
        const int hour = digitsAt(text, 11, 2);
        const int minute = digitsAt(text, 14, 2);
        const int second = digitsAt(text, 17, 2);
        // The month's range must be tested before `daysInMonth`, which uses the month as an index.
        // A year before 1970 or a second of 60 is left to the general parser.
        if (year >= 1970 && month >= 1 && month <= 12 && day >= 1 &&
            day <= daysInMonth(year, month) && hour >= 0 && hour <= 23 && minute >= 0 &&
            minute <= 59 && second >= 0 && second <= 59) {
            // The day count has 64 bits, so the product also holds for dates past January 2038.
            // 1970-01-02T01:00:05Z gives 86400 + 3600 + 5 = 90005.
            return static_cast<std::uint64_t>(daysSinceEpoch(year, month, day) * 86400 +
                                              hour * 3600 + minute * 60 + second);
        }
    }
    return XmlReading::toSeconds(text);
}

AtomEntryFields::Child AtomEntryFields::classify(const std::string& qualifiedName,
                                                 bool hasAttributes,
                                                 const std::string& namespaceUri) {
    // Called for every child of every entry of a listing: names are told apart by their
    // prefix first, without measuring literals again for each comparison.
    const std::string_view name(qualifiedName);
    if (name.substr(0, 5) == "atom:") {
        const std::string_view local = name.substr(5);
        if (local == "title") {
            return Child::Title;
        }
        if (local == "link" && hasAttributes) {
            return Child::Link;
        }
        if (local == "published") {
            return Child::Published;
        }
        if (local == "updated") {
            return Child::Updated;
        }
        if (local == "id") {
            return Child::AtomId;
        }
        if (local == "category" && hasAttributes) {
            return Child::Category;
        }
    } else if (name.substr(0, 3) == "dc:") {
        const std::string_view local = name.substr(3);
        if (local == "childFolder") {
            return Child::ChildFolder;
        }
        if (local == "folder") {
            return Child::ParentFolder;
        }
        if (local == "document") {
            return Child::DocumentId;
        }
        if (local == "md5") {
            return Child::Md5;
        }
    }
    // Metadata keys, matched by namespace whatever the prefix.
    if (namespaceUri == XmlNamespaces::DC) {
        // The names matched above have already returned: `dc:md5` is no key value, while another
        // `dc:` name bound to this namespace is one.
        return Child::IndexedKey;
    }
    if (namespaceUri == XmlNamespaces::NI) {
        return Child::UnindexedKey;
    }
    return Child::Ignored;
}

bool AtomEntryFields::readsText(Child kind) {
    return kind != Child::Link && kind != Child::Category && kind != Child::Ignored;
}

void AtomEntryFields::attribute(Child kind, const std::string& name, const std::string& value) {
    if (kind == Child::Link) {
        // Every link counts, whatever its "rel": a later link's attribute overwrites an
        // earlier one's, one it lacks keeps the earlier value.
        if (name == "length") {
            length_ = numberOf(value);
        } else if (name == "type") {
            mimeType_ = value;
        } else if (name == "href") {
            href_ = value;
        }
    } else if (kind == Child::Category && name == "term") {
        // Appended, not assigned: after the title "Plan" a term "A" makes the name "PlanA", and
        // several terms follow each other without a separator.
        name_ += value;
        categorised_ = true;
    }
}

void AtomEntryFields::text(Child kind, const std::string& localName, std::string& text,
                           Document& document) {
    switch (kind) {
    case Child::Title:
        // Drops any category term appended before it.
        name_ = std::move(text);
        break;
    // A later child of the same kind overwrites the number or date of an earlier one.
    case Child::ChildFolder: childFolder_ = numberOf(text); break;
    case Child::ParentFolder: parentFolder_ = numberOf(text); break;
    case Child::DocumentId: documentId_ = numberOf(text); break;
    case Child::Published: created_ = secondsOf(text); break;
    case Child::Updated: updated_ = secondsOf(text); break;
    case Child::Md5: md5_ = std::move(text); break;
    case Child::AtomId: atomId_ = std::move(text); break;
    case Child::IndexedKey: document.addKeyValue(localName, std::move(text), true); break;
    case Child::UnindexedKey: document.addKeyValue(localName, std::move(text), false); break;
    case Child::Link:
    case Child::Category:
    case Child::Ignored: break;
    }
}

// Moves the strings out, so it is called once, after the last child.
bool AtomEntryFields::finish(Folder& folder, Document& document, std::uint64_t ownerId) {
    // For a folder, the length, type, link, hash and Atom id are dropped, and `document` keeps
    // just the key values that `text` gave it.
    if (isFolder()) {
        folder.name = std::move(name_);
        folder.id = childFolder_;
        folder.parentId = parentFolder_;
        folder.created = created_;
        folder.updated = updated_;
        folder.ownerId = ownerId;
        return true;
    }
    document.name = std::move(name_);
    document.length = length_;
    document.mimeType = std::move(mimeType_);
    document.link = std::move(href_);
    document.folderId = parentFolder_;
    document.id = documentId_;
    document.created = created_;
    document.updated = updated_;
    document.md5 = std::move(md5_);
    document.atomId = std::move(atomId_);
    document.objectType = categorised_ ? 2 : 0;
    document.ownerId = ownerId;
    return false;
}

void AtomEntryFields::readNumber(const std::string& text, std::uint64_t& value) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    if (i == text.size()) {
        return;
    }
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t result = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const auto digit = static_cast<std::uint64_t>(text[i] - '0');
        // The test result * 10 + digit > kMax, rearranged so that it cannot overflow itself. After
        // 1844674407370955161 a digit 5 still fits and a 6 does not. The remaining digits are
        // passed over, and the flag stays set.
        if (result > (kMax - digit) / 10) {
            overflow = true;
        } else {
            result = result * 10 + digit;
        }
    }
    if (overflow) {
        value = kMax;
    } else {
        // Negation modulo 2^64: "-1" gives the largest value and "-0" gives 0. An overflow is
        // settled before the sign is looked at.
        value = negative ? (~result + 1) : result;
    }
}

std::uint64_t AtomEntryFields::numberOf(const std::string& text) {
    std::uint64_t value = 0;
    readNumber(text, value);
    return value;
}

}  // namespace NIMB
