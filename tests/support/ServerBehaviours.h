#pragma once

#include <array>
#include <cstdint>

#include "LocalService.h"

// How the local service treats a request in the fault matrices: the normal reply or one of
// eleven ways of failing it. `scriptBehaviour` sets the service up for the requests `match`
// names (a stalled handshake concerns every connection).
enum Behaviour {
    NormalReply,
    SoapFault,          // 500 with a SOAP fault whose code (kFaultCode) is not its status
    HtmlError,          // 500 with an HTML page that is not even well-formed
    Malformed,          // 200, not XML
    DropAfterRequest,   // the request is read whole, then the connection is reset
    StallBeforeTls,     // connections are accepted, the TLS handshake never ends
    StallAfterRequest,  // the request is read whole, then nothing
    Trickle,            // the normal reply, its body a byte at a time, too slowly
    Oversize,           // 200 with a body larger than any reply the library takes
    ShortBody,          // the head announces more body than follows, then the connection closes
    ClosedWithoutReply, // the request is read whole, then the connection closes in good order
    FrontPage           // 200 with a page of a front of the service's (maintenance, portal)
};
constexpr std::array<Behaviour, 12> kBehaviours = {
    NormalReply,    SoapFault,         HtmlError, Malformed, DropAfterRequest,
    StallBeforeTls, StallAfterRequest, Trickle,   Oversize,  ShortBody,
    ClosedWithoutReply, FrontPage};

// The fault's code differs from the status it travels with, so a report shows which of the
// two it carries.
constexpr std::uint32_t kFaultCode = 409;
constexpr int kFaultStatus = 500;

const char* nameOf(Behaviour behaviour);

// Behaviours that end only when the library gives up on the exchange: tests run them under
// short transport bounds.
bool waitsOnTheBounds(Behaviour behaviour);

void scriptBehaviour(vt::testing::LocalService& service, Behaviour behaviour,
                     const vt::testing::RequestMatch& match);
