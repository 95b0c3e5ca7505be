#include "services/AccountServiceNetwork.h"

#include <optional>
#include <stdexcept>
#include <vector>

#include <Poco/DigestEngine.h>
#include <Poco/DOM/NodeIterator.h>
#include <Poco/DOM/NodeFilter.h>
#include <Poco/MD5Engine.h>

#include "Network/ConnectionFactory.h"
#include "ServiceContract.h"
#include "parsers/XmlParser.h"
#include "parsers/XmlReading.h"
#include "parsers/XmlUtils.h"
#include "records/OperationCode.h"
#include "services/ReplyGuard.h"
#include "services/ServiceRequest.h"

namespace NIMB {

namespace {

using Poco::XML::Element;
using Poco::XML::Node;

constexpr std::uint32_t kStatusCreated = 1;
constexpr std::uint32_t kStatusLoggedIn = 2;
constexpr std::uint32_t kStatusFailed = 3;

std::string element(const std::string& name, const std::string& value) {
    return "<" + name + ">" + Xml::Utils::escapeXml(value) + "</" + name + ">";
}

// The account requests report the reply text itself where the others have fault fields.
const FailureWording& accountWording() {
    // Never destroyed: an operation may still report while the process exits.
    static const FailureWording& wording = *new FailureWording{
        [](const ServiceReply& reply) {
            return ServiceError{reply.status, reply.body, reply.body};
        },
        [](const ServiceReply&, const Fault& fault) {
            return ServiceError{static_cast<std::uint32_t>(fault.code), fault.faultstring,
                                fault.detail};
        },
        [](const ServiceReply& reply) {
            return ServiceError{reply.status, reply.body.empty() ? "unknown error" : reply.body,
                                reply.body};
        }};
    return wording;
}

// A status change comes before the result it announces; a delegate that throws from it still
// gets that result, which is the report the caller waits for.
void statusChange(AccountEventProtocol* events, std::uint32_t status) {
    reportQuietly([&] { events->onAccountStatusChanged(status); });
}

ReplyGuard guardFor(AccountEventProtocol* events,
                    const FailureWording& wording = accountWording()) {
    return ReplyGuard(wording, [events](const ServiceError& error) {
        statusChange(events, kStatusFailed);
        events->onError(kReportedState, error.code, error.reason, error.message);
    });
}

// Visits every node in document order until `visit` returns false.
template <typename Visit>
void walkDocument(Poco::XML::Document* document, Visit&& visit) {
    Poco::XML::NodeIterator nodes(document, Poco::XML::NodeFilter::SHOW_ALL);
    for (Node* node = nodes.nextNode(); node != nullptr; node = nodes.nextNode()) {
        if (!visit(node)) {
            return;
        }
    }
}

Drive readDrive(const Element* driveElement) {
    Drive drive;
    XmlReading::forEachChildElement(driveElement, [&drive](const Element* field) {
        const std::string& name = field->nodeName();
        const std::string text = XmlReading::innerText(field);
        if (name == "driveId") {
            drive.driveId = XmlReading::toUInt64(text);
        } else if (name == "ownerId") {
            drive.ownerId = XmlReading::toUInt64(text);
        } else if (name == "folderId") {
            drive.folderId = XmlReading::toUInt64(text);
        } else if (name == "sysname") {
            drive.sysname = text;
        } else if (name == "name") {
            drive.driveName = text;
        } else if (name == "system") {
            drive.system = text;
        } else if (name == "currentSize") {
            drive.currentSize = XmlReading::toUInt64(text);
        } else if (name == "quotaLimit") {
            drive.quotaLimit = XmlReading::toUInt64(text);
        } else if (name == "maxFileSize") {
            drive.maxFileSize = XmlReading::toUInt64(text);
        } else if (name == "readLocked") {
            drive.readLocked = XmlReading::toFlag(text);
        } else if (name == "writeLocked") {
            drive.writeLocked = XmlReading::toFlag(text);
        } else if (name == "created") {
            drive.created = XmlReading::toSeconds(text);
        }
    });
    return drive;
}

// The account of a log-in answer; nullopt when the answer names no user id.
std::optional<Account> readLogin(const std::string& body, const std::string& userName) {
    Account account;
    account.userName = userName;
    bool recognised = false;
    bool groupsRead = false;
    XmlReading::DocumentPtr document = XmlReading::parse(body);
    walkDocument(document.get(), [&](Node* node) {
        const std::string& name = node->nodeName();
        if (name == "faultcode") {
            return false;
        }
        if (!XmlReading::isElement(node)) {
            return true;
        }
        if (name == "userid") {
            account.userId = XmlReading::toUInt64(XmlReading::innerText(node));
            recognised = true;
        } else if (name == "firstname") {
            account.firstName = XmlReading::innerText(node);
        } else if (name == "lastname") {
            account.lastName = XmlReading::innerText(node);
        } else if (name == "lastlogin") {
            account.lastLogin = XmlReading::toUInt64(XmlReading::innerText(node));
        } else if (name == "logins") {
            account.logins = XmlReading::toUInt64(XmlReading::innerText(node));
        } else if (name == "home") {
            account.homeFolderId = XmlReading::toUInt64(XmlReading::innerText(node));
        } else if (name == "library") {
            account.libraryFolderId = XmlReading::toUInt64(XmlReading::innerText(node));
        } else if (name == "group" && !groupsRead) {
            groupsRead = true;
            account.groups = XmlParser::nodeToGroups(node, 0);
            for (const Group& group : account.groups) {
                if (!group.tenantGroup) {
                    continue;
                }
                account.tenantFolderId = group.folderId;
                Drive tenant;
                tenant.driveId = group.driveId;
                tenant.folderId = group.folderId;
                tenant.sysname = "tenant";
                tenant.system = "tenant";
                account.drives["tenant"] = tenant;
            }
        } else if (name == "drives") {
            // Elements only: the white space of an indented answer is no drive.
            XmlReading::forEachChildElement(node, [&account](const Element* driveElement) {
                Drive drive = readDrive(driveElement);
                account.drives[drive.system] = drive;
            });
        }
        return true;
    });
    if (!recognised) {
        return std::nullopt;
    }
    return account;
}

// Unsigned decimal of a created user's id, failing like std::stoul ("stoul") on a text
// without digits or out of range.
std::uint64_t readCreatedUserId(const std::string& text) {
    return std::stoul(text, nullptr, 10);
}

// The inner text of the first "p" of a page: the service words its refusals of a new user
// as paragraphs.
std::optional<std::string> firstParagraph(Poco::XML::Document* document) {
    std::optional<std::string> paragraph;
    walkDocument(document, [&paragraph](Node* node) {
        if (XmlReading::hasName(node, "p")) {
            paragraph = XmlReading::innerText(node);
            return false;
        }
        return true;
    });
    return paragraph;
}

// A refusal of a new user comes as a page whatever its status; an error status keeps its
// code but is worded by the page's first paragraph when it has one.
const FailureWording& creationWording() {
    // Never destroyed: an operation may still report while the process exits.
    static const FailureWording& wording = *new FailureWording([] {
        FailureWording creation = accountWording();
        creation.httpError = [](const ServiceReply& reply) {
            try {
                XmlReading::DocumentPtr page = XmlReading::parse(reply.body);
                if (std::optional<std::string> paragraph = firstParagraph(page.get())) {
                    return ServiceError{reply.status, *paragraph, *paragraph};
                }
            } catch (const std::exception&) {
                // Not a page: the body itself says what went wrong.
            }
            return accountWording().httpError(reply);
        };
        return creation;
    }());
    return wording;
}

enum class Creation {
    Created,   // the plain text "SUCCESS": no user id
    Accepted,  // XML with "status" SUCCESS before "dc:user"
    Refused,
};

struct CreationAnswer {
    Creation outcome = Creation::Refused;
    Account account;
    std::string firstParagraph;  // first "p" text of a refusal page, when there is one
    bool hasParagraph = false;
};

CreationAnswer readCreation(const std::string& body) {
    CreationAnswer answer;
    // The plain-text answers come first; only the rest is XML.
    if (body == "SUCCESS") {
        answer.outcome = Creation::Created;
        return answer;
    }
    if (body == "INVALID_REQUEST" || body.empty()) {
        return answer;
    }
    XmlReading::DocumentPtr document = XmlReading::parse(body);
    if (std::optional<std::string> paragraph = firstParagraph(document.get())) {
        answer.firstParagraph = std::move(*paragraph);
        answer.hasParagraph = true;
    }
    // "status" must come before "dc:user": the user id alone is no acceptance.
    bool accepted = false;
    walkDocument(document.get(), [&](Node* node) {
        if (!XmlReading::isElement(node)) {
            return true;
        }
        if (node->nodeName() == "status" && XmlReading::innerText(node) == "SUCCESS") {
            accepted = true;
        } else if (node->nodeName() == "dc:user") {
            answer.account.userId = readCreatedUserId(XmlReading::innerText(node));
            if (accepted) {
                answer.outcome = Creation::Accepted;
                return false;
            }
        }
        return true;
    });
    return answer;
}

}  // namespace

std::string AccountServiceNetwork::digestKey(const std::string& userName,
                                             const std::string& password) {
    Poco::MD5Engine md5;
    md5.update(userName + ":" + ServiceContract::kDigestRealm + ":" + password);
    return Poco::DigestEngine::digestToHex(md5.digest());
}

void AccountServiceNetwork::addCredential(std::uint64_t userId, std::string userName,
                                          std::string password) {
    ConnectionFactory::getInstance().addCredential(userId, userName, password);
}

void AccountServiceNetwork::login(std::string userName, std::string password, std::string tenant,
                                  std::string client, AccountEventProtocol* delegate,
                                  std::uint64_t requestId) {
    delegate->userName = userName;
    delegate->digestKey = digestKey(userName, password);
    delegate->tenant = tenant;
    auto connection = ServiceRequest::open(
        userName, password, delegate,
        ServiceRequest::bind(this, &AccountServiceNetwork::loginCallback, requestId));
    // Both elements carry the client; the tenant travels only in the header.
    const std::string body = "<login><client>" + Xml::Utils::escapeXml(client) +
                             "</client><tenant_client>" + Xml::Utils::escapeXml(client) +
                             "</tenant_client></login>";
    connection->setHeader("TENANT", tenant);
    ServiceRequest::sendSoap(connection, "login", body);
}

void AccountServiceNetwork::login(std::string userName, std::string password, std::string tenant,
                                  AccountEventProtocol* delegate, std::uint64_t requestId) {
    login(std::move(userName), std::move(password), std::move(tenant), std::string(), delegate,
          requestId);
}

void AccountServiceNetwork::create(std::string userName, std::string password, std::string email,
                                   std::string firstName, std::string lastName,
                                   std::string source, std::string client,
                                   std::uint64_t requestId, AccountEventProtocol* delegate) {
    createAPI(std::move(userName), std::move(password), std::move(email), std::move(firstName),
              std::move(lastName), std::move(source), std::move(client), requestId, delegate);
}

void AccountServiceNetwork::create(std::string userName, std::string password, std::string email,
                                   std::string firstName, std::string lastName,
                                   std::string source, std::uint64_t requestId,
                                   AccountEventProtocol* delegate) {
    create(std::move(userName), std::move(password), std::move(email), std::move(firstName),
           std::move(lastName), std::move(source), std::string(), requestId, delegate);
}

void AccountServiceNetwork::createAPI(std::string userName, std::string password,
                                      std::string email, std::string firstName,
                                      std::string lastName, std::string source,
                                      std::string client, std::uint64_t requestId,
                                      AccountEventProtocol* delegate) {
    auto connection = ServiceRequest::open(
        userName, password, delegate,
        ServiceRequest::bind(this, &AccountServiceNetwork::createCallback, requestId));
    // First and last name precede the e-mail address, unlike the arguments.
    const std::string body = "<createUser>" + element("username", userName) +
                             element("password", password) + element("first", firstName) +
                             element("last", lastName) + element("email", email) +
                             element("source", source) + element("client", client) +
                             "<eulaVersion>1</eulaVersion></createUser>";
    connection->setHeader("TENANT", source);
    // The service answers a creation in shapes of its own besides the envelope (a plain
    // "SUCCESS", a page whose paragraphs say why it refused), which createCallback tells apart;
    // anything else it reports as a failure with the reply.
    ServiceRequest::sendSoap(connection, "createUser", body, ServiceAnswer::anything());
}

void AccountServiceNetwork::loginCallback(std::uint64_t, bool ok, std::string body,
                                          unsigned int status, EventProtocol* delegate) {
    auto* events = dynamic_cast<AccountEventProtocol*>(delegate);
    if (events == nullptr) {
        return;
    }
    const ReplyGuard guard = guardFor(events);
    const ServiceReply reply{ok, std::move(body), status};
    guard.handle(
        reply,
        [events](const ServiceReply& answer) {
            std::optional<Account> account = readLogin(answer.body, events->userName);
            if (account) {
                // Registered while the reply is being read: a failure here is a failed log-in.
                ConnectionFactory& factory = ConnectionFactory::getInstance();
                factory.addCredential(account->userId, events->userName, events->digestKey);
                factory.addTenantSource(account->userId, events->tenant);
            }
            return account;
        },
        [&guard, &reply, events](std::optional<Account>& account) {
            if (!account) {
                guard.fail(ServiceError{reply.status, reply.body, reply.body});
                return;
            }
            statusChange(events, kStatusLoggedIn);
            events->onAccountLogin(kReportedState, *account);
        });
}

void AccountServiceNetwork::createCallback(std::uint64_t, bool ok, std::string body,
                                           unsigned int status, EventProtocol* delegate) {
    auto* events = dynamic_cast<AccountEventProtocol*>(delegate);
    if (events == nullptr) {
        return;
    }
    const ReplyGuard guard = guardFor(events, creationWording());
    const ServiceReply reply{ok, std::move(body), status};
    guard.handle(
        reply, [](const ServiceReply& answer) { return readCreation(answer.body); },
        [&guard, &reply, events](CreationAnswer& answer) {
            switch (answer.outcome) {
                case Creation::Created:
                    statusChange(events, kStatusCreated);
                    events->onAccountCreated(kReportedState, answer.account);
                    return;
                case Creation::Accepted:
                    // The XML acceptance is the one result without a status change.
                    events->onAccountCreated(kReportedState, answer.account);
                    return;
                case Creation::Refused:
                    break;
            }
            if (answer.hasParagraph) {
                guard.fail(ServiceError{reply.status, answer.firstParagraph,
                                        answer.firstParagraph});
            } else {
                guard.fail(ServiceError{reply.status,
                                        reply.body.empty() ? "unknown error" : reply.body,
                                        reply.body});
            }
        });
}

}  // namespace NIMB
