#pragma once

// The public handles the delegate interfaces pass around, declared ahead so that a caller
// can implement a delegate with no more than the headers of the handles it uses.
namespace vtr {

class Vantrel;
class Item;
class Container;
class Object;
class Filter;
class Stream;
class QueryResult;
class QueryChain;
class QueryChainExt;
class QueryChainSync;
class Group;
class Role;
class Member;
class GroupQueryResult;

namespace delegate {
struct ChunkTransferred;
}  // namespace delegate

}  // namespace vtr
