#include "internal/model/Filter.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

namespace VTN {

namespace {

// Cuts at every single blank: two blanks in a row, or a blank at either end, give an empty
// token (which then fails to parse). Quotes do not protect blanks.
std::vector<std::string> splitAtBlanks(const std::string& text) {
    std::vector<std::string> tokens;
    std::string::size_type start = 0;
    for (auto blank = text.find(' '); blank != std::string::npos; blank = text.find(' ', start)) {
        tokens.push_back(text.substr(start, blank - start));
        start = blank + 1;
    }
    tokens.push_back(text.substr(start));
    return tokens;
}

// A term, or nothing when the token holds no complete pair of quotes.
std::optional<Filter::Term> parseTerm(std::string token) {
    Filter::Term term;
    if (!token.empty() && (token.front() == '-' || token.front() == '+')) {
        term.prefix = token.substr(0, 1);
        token.erase(0, 1);
    }
    if (const auto colon = token.find(':'); colon != std::string::npos) {
        term.key = token.substr(0, colon);
        token.erase(0, colon + 1);
    }
    // Single quotes are the fallback only when no double quote appears at all, so a value in
    // single quotes holding one double quote does not parse.
    const char quote = token.find('"') != std::string::npos ? '"' : '\'';
    const auto open = token.find(quote);
    if (open == std::string::npos) {
        return std::nullopt;
    }
    const auto close = token.find(quote, open + 1);
    if (close == std::string::npos) {
        return std::nullopt;
    }
    term.value = token.substr(open + 1, close - open - 1);
    return term;
}

// Sort-field id to name, in the order of the ids. Constant-initialised: ready before any code
// of the library runs and never destroyed.
struct OrderName {
    FilterOrder value;
    std::string_view name;
};
constexpr std::array<OrderName, 9> kOrderNames{{
    {FilterOrder::Title, "title"},
    {FilterOrder::Relevance, "relevance"},
    {FilterOrder::Published, "published"},
    {FilterOrder::Updated, "updated"},
    {FilterOrder::Length, "length"},
    {FilterOrder::S1, "s1"},
    {FilterOrder::S2, "s2"},
    {FilterOrder::S3, "s3"},
    {FilterOrder::S4, "s4"},
}};

}  // namespace

Filter::Filter() = default;

std::string Filter::orderName(FilterOrder value) {
    for (const OrderName& entry : kOrderNames) {
        if (entry.value == value) {
            return std::string(entry.name);
        }
    }
    throw std::out_of_range("no sort field has that order");
}

Filter::Filter(Filter&& other)
    : offset_(other.offset_),
      count_(other.count_),
      ascending_(other.ascending_),
      deleted_(other.deleted_),
      containerFirst_(other.containerFirst_),
      joinedResult_(other.joinedResult_),
      query_(std::exchange(other.query_, {})),
      dataType_(other.dataType_),
      order_(std::exchange(other.order_, {})),
      byPassCache_(other.byPassCache_),
      container_(std::exchange(other.container_, {})),
      terms_(std::exchange(other.terms_, {})) {}

Filter& Filter::operator=(Filter&& other) {
    if (this != &other) {
        offset_ = other.offset_;
        count_ = other.count_;
        ascending_ = other.ascending_;
        deleted_ = other.deleted_;
        containerFirst_ = other.containerFirst_;
        joinedResult_ = other.joinedResult_;
        query_ = std::exchange(other.query_, {});
        dataType_ = other.dataType_;
        order_ = std::exchange(other.order_, {});
        byPassCache_ = other.byPassCache_;
        container_ = std::exchange(other.container_, {});
        terms_ = std::exchange(other.terms_, {});
    }
    return *this;
}

void Filter::setQuery(std::string text) {
    query_ = std::move(text);
    parseQueryString();
}

void Filter::parseQueryString() {
    std::vector<Term> parsed;
    for (auto& token : splitAtBlanks(query_)) {
        auto term = parseTerm(std::move(token));
        if (!term) {
            return;  // the remaining tokens are not looked at; the old terms stay
        }
        parsed.push_back(std::move(*term));
    }
    terms_ = std::move(parsed);
}

void Filter::setItemOrder(FilterOrder value) {
    if (static_cast<std::uint32_t>(value) == 0) {
        order_ = "title";
        return;
    }
    const std::string name = orderName(value);
    if (std::find(_approvedOrder.begin(), _approvedOrder.end(), name) != _approvedOrder.end()) {
        order_ = name;
    }
}

FilterOrder Filter::getItemOrder() const {
    for (const OrderName& entry : kOrderNames) {
        if (entry.name == order_) {
            return entry.value;
        }
    }
    return FilterOrder::Title;
}

}  // namespace VTN
