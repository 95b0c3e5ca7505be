#include "push/PushPorts.h"

#include <optional>
#include <ostream>

#include "model/EndpointXml.h"
#include "push/PushMessages.h"

namespace vt::testing {

struct PushPorts::State {
    explicit State(std::string address) : address(std::move(address)) {}

    const std::string address;
    mutable std::mutex portsMutex_;  // guards everything below
    mutable std::condition_variable changed_;
    std::uint64_t lastPort = 0;
    bool closed = false;
    std::map<std::uint64_t, std::deque<Answer>> answers;  // by port
    std::map<std::uint64_t, std::size_t> held;            // polls waiting, by port

    void give(std::uint64_t port, Answer answer) {
        std::lock_guard<std::mutex> lock(portsMutex_);
        answers[port].push_back(std::move(answer));
        changed_.notify_all();
    }

    // Holds the poll until its port has an answer or the ports are gone.
    std::optional<Answer> await(std::uint64_t port) {
        std::unique_lock<std::mutex> lock(portsMutex_);
        ++held[port];
        changed_.notify_all();
        changed_.wait(lock, [&] { return closed || !answers[port].empty(); });
        --held[port];
        if (closed) return std::nullopt;
        Answer next = std::move(answers[port].front());
        answers[port].pop_front();
        return next;
    }
};

namespace {

// The port number in "/push/<n>"; 0 when the rest is not a number.
std::uint64_t portOf(const std::string& uri) {
    std::string rest = uri.substr(std::string(PushPorts::kPathPrefix).size());
    rest = rest.substr(0, rest.find_first_of("?#/"));
    return EndpointXml::number(rest);
}

}  // namespace

PushPorts::PushPorts(LocalService& service) : state_(std::make_shared<State>(service.address())) {
    const std::shared_ptr<State> state = state_;
    service.route([state](const RecordedRequest& request) -> std::optional<Reply> {
        if (request.soapAction() != "createPorts") return std::nullopt;
        std::uint64_t port = 0;
        {
            std::lock_guard<std::mutex> lock(state->portsMutex_);
            port = ++state->lastPort;
        }
        const std::string number = std::to_string(port);
        return EndpointXml::soapAnswer(
            "createPorts", "<portURI>https://" + state->address + kPathPrefix + number +
                               "?session=" + number + "</portURI>");
    });
    service.streamRoute(
        [](const RecordedRequest& head) {
            return head.method == "GET" && head.uri.rfind(kPathPrefix, 0) == 0;
        },
        [state](StreamExchange& exchange) {
            const std::optional<Answer> answer = state->await(portOf(exchange.request().uri));
            if (!answer || answer->close) {
                exchange.abort();
                return;
            }
            exchange.reply(answer->reply);
        });
}

PushPorts::~PushPorts() {
    std::lock_guard<std::mutex> lock(state_->portsMutex_);
    state_->closed = true;
    state_->changed_.notify_all();
}

std::uint64_t PushPorts::lastPort() const {
    std::lock_guard<std::mutex> lock(state_->portsMutex_);
    return state_->lastPort;
}

bool PushPorts::waitForPolls(std::uint64_t port, std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(state_->portsMutex_);
    return state_->changed_.wait_for(lock, timeout, [&] { return state_->held[port] >= count; });
}

bool PushPorts::waitForAnswersTaken(std::uint64_t port, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(state_->portsMutex_);
    return state_->changed_.wait_for(lock, timeout, [&] {
        return state_->answers[port].empty() && state_->held[port] >= 1;
    });
}

void PushPorts::push(std::uint64_t port, const std::vector<std::string>& messages) {
    answer(port, Reply{200, PushMessages::frame(messages), "text/javascript"});
}

void PushPorts::pushToAll(const std::vector<std::string>& messages) {
    const Reply reply{200, PushMessages::frame(messages), "text/javascript"};
    for (std::uint64_t port = 1; port <= lastPort(); ++port) {
        answer(port, reply);
    }
}

void PushPorts::answer(std::uint64_t port, const Reply& reply) { state_->give(port, Answer{false, reply}); }

void PushPorts::close(std::uint64_t port) { state_->give(port, Answer{true, Reply{}}); }

}  // namespace vt::testing
