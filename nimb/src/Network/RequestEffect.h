#pragma once

#include <Poco/Net/HTTPRequest.h>

// What a request does at the service, as far as sending it twice is concerned.
//
// Stateless; safe for concurrent use.
class RequestEffect {
public:
    // Whether the service carries nothing out for `request`, so that sending it a second
    // time cannot repeat a change: a GET or HEAD, or a SOAP request that only reads (a
    // listing, an access list, the streams of a document, the shares, a group's lists). Every
    // other request (all creations, changes and removals, the log-in, the user's creation, any
    // PUT or DELETE, any POST without a reading action) may change something.
    static bool changesNothing(const Poco::Net::HTTPRequest& request);
};
