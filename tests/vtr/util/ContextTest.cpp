/*
 * Checks the helpers that describe errors as text, along with Optional. A Context renders its
 * sentence through a writer function and adds the signature when streamed, and an
 * AdditionalContext makes one available to the current thread for as long as it lives. The exact
 * printed format is spelled out in the first test; later ones compare with a freshly printed
 * Context from the same helpers.
 */
#include "vtr/util/Context.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeindex>
#include <utility>

#include "vtr/delegate/Error.h"
#include "vtr/util/AdditionalContext.h"
#include "vtr/util/BuildMsg.h"
#include "vtr/util/ErrorInfo.h"
#include "vtr/util/Optional.h"
#include "vtr/util/TypeAsString.h"

namespace {

using vtr::util::AdditionalContext;
using vtr::util::Context;

constexpr const char* kSignature = "void vtr::Object::rename(const string&)";

// The writer captures name by value, so it can still run after this function has returned and its
// parameter may be gone.
Context renameContext(const std::string& name = "report.pdf") {
    return Context([name](std::ostream& out) { out << "Failed to rename to \"" << name << '"'; },
                   kSignature);
}

std::string printed(const Context& context) {
    std::ostringstream out;
    out << context;
    return out.str();
}

TEST(ContextTest, ReportIsTheSentenceAndThePrinterAddsTheSignature) {
    const Context context = renameContext();
    EXPECT_EQ(context.report(), "Failed to rename to \"report.pdf\"");
    EXPECT_EQ(printed(context),
              "{report='Failed to rename to \"report.pdf\"', fnName=" + std::string(kSignature) +
                  "}");
}

// A writer-less Context must render as nothing rather than throw, so that an error built
// from it still reaches the caller.
TEST(ContextTest, WriterlessContextsRenderAsEmptyText) {
    const Context none;
    // Read again on purpose after the move below: a moved-from Context has to be as usable as a
    // default one, with an empty fnName and not a null one.
    Context moved = renameContext();
    const Context taken = std::move(moved);
    const struct Case {
        const char* name;
        // A reference, so that the moved-from object itself is examined and not a copy of it.
        const Context& context;
    } cases[] = {{"default", none}, {"moved from", moved}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.context.report(), "");
        EXPECT_EQ(printed(c.context), "");
        EXPECT_EQ(c.context.fnName, "");
    }
    EXPECT_EQ(taken.report(), "Failed to rename to \"report.pdf\"");
}

// Moving out of the copy must empty only the copy: the original keeps its own writer and still
// prints the full text.
TEST(ContextTest, CopiesRenderIndependently) {
    Context original = renameContext();
    Context copy = original;
    Context stolen = std::move(copy);
    EXPECT_EQ(printed(original), printed(stolen));
    EXPECT_EQ(printed(copy), "");
}

// The writer is valid here, which leaves the null signature as the only reason to throw.
TEST(ContextTest, NullSignatureIsRefused) {
    EXPECT_THROW(Context([](std::ostream&) {}, nullptr), std::logic_error);
}

TEST(AdditionalContextTest, WithoutAnInstalledContextNothingChanges) {
    std::ostringstream out;
    // Relies on no earlier test having left a context installed on this thread.
    AdditionalContext::print(out);
    EXPECT_EQ(out.str(), "");
    EXPECT_STREQ(AdditionalContext::replaceFnName("inner"), "inner");
}

TEST(AdditionalContextTest, InstalledContextIsPrintedAndNamesTheCallUntilItEnds) {
    {
        AdditionalContext outer(renameContext());
        std::ostringstream out;
        AdditionalContext::print(out);
        EXPECT_EQ(out.str(), printed(renameContext()));
        EXPECT_STREQ(AdditionalContext::replaceFnName("inner"), kSignature);
        // A thread can hold one installed context at a time. The refused constructor never
        // completes, so no destructor runs for it, and outer alone ends the installation when the
        // block closes.
        EXPECT_THROW(AdditionalContext{renameContext()}, std::logic_error);
    }
    EXPECT_STREQ(AdditionalContext::replaceFnName("inner"), "inner");
}

TEST(AdditionalContextTest, EachThreadSeesOnlyItsOwn) {
    // Results are copied out as strings because the installed context ends with this lambda. They
    // are compared only after both joins, when no thread writes to them any more.
    auto seenOn = [](const std::string& name, std::string& printedText, std::string& fnName) {
        AdditionalContext installed(renameContext(name));
        std::ostringstream out;
        AdditionalContext::print(out);
        printedText = out.str();
        fnName = AdditionalContext::replaceFnName("inner");
    };
    std::string firstPrinted, firstName, secondPrinted, secondName;
    std::thread first([&] { seenOn("first", firstPrinted, firstName); });
    std::thread second([&] { seenOn("second", secondPrinted, secondName); });
    first.join();
    second.join();
    EXPECT_EQ(firstPrinted, printed(renameContext("first")));
    EXPECT_EQ(secondPrinted, printed(renameContext("second")));
    EXPECT_EQ(firstName, kSignature);
    EXPECT_EQ(secondName, kSignature);

    // The test's own thread installed nothing, so it must see neither of the two contexts.
    std::ostringstream here;
    AdditionalContext::print(here);
    EXPECT_EQ(here.str(), "");
}

TEST(BuildMsgTest, WritesEveryArgumentInOrderWithNothingBetween) {
    const vtr::delegate::Error error(404, "Not Found", "gone");
    // The 7 follows the error's closing quote directly and the bar follows the 7; the single blank
    // after "text" is an argument of its own.
    EXPECT_EQ(vtr::util::buildMsg("text", ' ', error, 7u, "|", renameContext()),
              "text errorCode=404, reason=\"Not Found\", message=\"gone\"7|" +
                  printed(renameContext()));
    EXPECT_EQ(vtr::util::buildMsg(), "");
}

namespace local {
// Sits inside the unnamed namespace, which is why the expected name starts with "(anonymous
// namespace)".
struct Plain {};
}  // namespace local

TEST(TypeAsStringTest, NamesTheTypeReadably) {
    EXPECT_EQ(vtr::util::typeAsString(std::type_index(typeid(local::Plain))),
              "(anonymous namespace)::local::Plain");
    std::ostringstream out;
    vtr::util::typeAsString(out, std::type_index(typeid(vtr::delegate::Error)));
    EXPECT_EQ(out.str(), "vtr::delegate::Error");
}

TEST(OptionalTest, EmptyOptionalRefusesValueAccess) {
    vtr::util::Optional<std::string> empty;
    EXPECT_FALSE(empty);
    try {
        empty.value();
        // Reached only when value() returns. An exception of another type passes the handler below
        // and fails the test as well.
        FAIL() << "no exception";
    } catch (const vtr::util::Optional<std::string>::BadAccess& e) {
        EXPECT_STREQ(e.what(), "Value access of an empty Optional");
    }
    const vtr::util::Optional<std::string> held(std::string("value"));
    EXPECT_TRUE(held);
    EXPECT_EQ(held.value(), "value");
}

}  // namespace
