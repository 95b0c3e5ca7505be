#pragma once

#include <memory>
#include <string>

#include "vtr/DefaultCtor.h"
#include "vtr/Export.h"
#include "vtr/Ids.h"
#include "vtr/PublishAccess.h"
#include "vtr/PublishVisibility.h"

namespace VTN {
class Publish;
}  // namespace VTN

namespace vtr {

// One publication (web share) of an item, as the item carries it (vtr::Item::getPublished).
//
// The setters change the publication as this session holds it: every handle of the same
// publication sees the change at once, and nothing is sent to the service.
//
// A value handle: copies share one implementation, and every copy keeps the publication alive,
// also after the item dropped it. Any use of a false handle other than operator bool, copy,
// assignment and destruction throws std::logic_error.
//
// Thread safety: the getters and setters act on the shared publication, which locks itself.
class VTR_EXPORT Publish {
public:
    // Over the internal publication (moved in); an empty pointer gives a handle that is false.
    explicit Publish(std::shared_ptr<VTN::Publish> publication);
    // The empty handle.
    explicit Publish(DefaultCtor);

    // True when the handle holds an internal publication.
    explicit operator bool() const;

    VTN::Publish& getVtnPeer() const;

    void setTitle(const std::string& title);
    void setPrivacy(PublishVisibility privacy);
    void setSecurity(PublishAccess security);
    void setPassword(const std::string& password);
    void setDescription(const std::string& description);

    std::string getTitle() const;
    PublishVisibility getPrivacy() const;
    PublishAccess getSecurity() const;
    std::string getPassword() const;
    std::string getDescription() const;
    PublishId getPublishId() const;

private:
    class Impl;
    std::shared_ptr<Impl> pImpl;
};

}  // namespace vtr
