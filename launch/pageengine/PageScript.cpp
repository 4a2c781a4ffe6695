/*
 * Runs the scripts of one document in a Duktape heap and connects them to the host's page tree.
 * The constructor creates the heap with allocators that count bytes; Install then evaluates the
 * built-in object script, hands it the natives and keeps the entry points it returns in the global
 * stash. Run, Dispatch, FireLoad and FireTimer go through Protected, which arms the deadline and
 * catches script errors. Natives find their CPageScript through the stash, look nodes up by
 * numeric id, change the tree and then notify the host.
 */
#include "PageScript.h"

#include <duktape.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

// udata is the pointer given to duk_create_heap, the CPageScript itself; a null one never counts
// as timed out.
extern "C" int PageScriptTimedOut(void* udata) {
  return udata && static_cast<const qor::page::CPageScript*>(udata)->TimedOut() ? 1 : 0;
}

namespace qor::page {

namespace {

// Hidden symbols cannot be formed by ordinary script code. kNodeKey sits on each node's script
// object and holds the node's id; the other keys name entries of the global stash.
const char kSelfKey[] = DUK_HIDDEN_SYMBOL("pageScript");
const char kNodeKey[] = DUK_HIDDEN_SYMBOL("node");
const char kCacheKey[] = DUK_HIDDEN_SYMBOL("wrappers");
const char kEntryKey[] = DUK_HIDDEN_SYMBOL("entries");
// The order (document, element, text) must match both the arguments of setPrototypes and the index
// that PushNode computes.
const char kProtoKeys[3][16] = {DUK_HIDDEN_SYMBOL("docProto"), DUK_HIDDEN_SYMBOL("elemProto"),
                                DUK_HIDDEN_SYMBOL("textProto")};

const char kTooDeep[] = "elements may not nest deeper than 256 levels";

const char kObjects[] =
#include "PageScriptObjects.js.inc"
    ;

// Bytes before each block of our allocator: the block's size.
constexpr size_t kHeader = 16;

// Relies on Install storing the pointer before any native can run. Leaves the value stack as it
// found it.
CPageScript* Self(duk_context* ctx) {
  duk_push_global_stash(ctx);
  duk_get_prop_string(ctx, -1, kSelfKey);
  auto* self = static_cast<CPageScript*>(duk_get_pointer(ctx, -1));
  duk_pop_2(ctx);
  return self;
}

}  // namespace

// Runs body in a protected call: every push may fail when the heap is full,
// and an error outside a protected call would end the process (or, inside a
// native, longjmp past its C++ objects). body pushes one value and holds no
// C++ object of its own.
using ProtectedBody = std::function<void(duk_context*)>;

// Returning 1 makes the value on top the result. As duk_safe_call is asked for one result, the
// caller finds exactly one value either way, the result or the error, and must pop it.
duk_ret_t RunProtected(duk_context* ctx, void* udata) {
  (*static_cast<const ProtectedBody*>(udata))(ctx);
  return 1;
}

// A native function's failure. Duktape throws by longjmp, which skips C++
// destructors: natives throw this instead, and Guard raises the script error
// once every object of the native is gone.
struct NativeError {
  bool range;  // RangeError, else TypeError
  std::string text;
};

// The native is a template argument, so each instantiation is a plain function that Duktape can
// register without extra data.
template <duk_ret_t (*F)(duk_context*)>
duk_ret_t Guard(duk_context* ctx) {
  // The text is copied to a plain array because the exception and its string must be destroyed
  // before the script error is raised below. Longer messages are cut to 255 characters.
  char message[256] = {};
  bool range = false;
  try {
    return F(ctx);
  } catch (const NativeError& e) {
    range = e.range;
    std::snprintf(message, sizeof message, "%s", e.text.c_str());
  }
  // Raised after the catch block has ended, since these calls do not return. The "%s" keeps
  // percent signs in a message from being read as format directives.
  if (range) return duk_range_error(ctx, "%s", message);
  return duk_type_error(ctx, "%s", message);
}

// Pushes one value from a native that holds C++ objects; a full heap
// becomes a NativeError.
void PushSafely(duk_context* ctx, const ProtectedBody& push) {
  // On success the pushed value stays on the stack for the caller. On failure the error value is
  // dropped, and the C++ exception unwinds the native's objects normally.
  if (duk_safe_call(ctx, &RunProtected, const_cast<ProtectedBody*>(&push), 0, 1) == DUK_EXEC_SUCCESS) return;
  duk_pop(ctx);
  throw NativeError{true, "out of memory"};
}

// The explicit length keeps zero bytes inside the text.
void PushText(duk_context* ctx, const std::string& text) {
  PushSafely(ctx, [&text](duk_context* c) { duk_push_lstring(c, text.data(), text.size()); });
}

// Native functions of the script objects; the scripts never see them. Their
// arguments come from the objects' own script, already made strings and
// numbers, so reading them runs no page code.
struct CPageScript::Entry {
  static IPageScriptHost& Host(duk_context* ctx) { return Self(ctx)->m_host; }
  static CPageTree& Tree(duk_context* ctx) { return Host(ctx).GetTree(); }

  // Maps a script object back to its node through the hidden id; a value that is no object gives
  // null without a lookup. Insert passes required = false so that its reference node may be null.
  static CPageNode* NodeAt(duk_context* ctx, duk_idx_t idx, bool required = true) {
    CPageNode* node = nullptr;
    if (duk_is_object(ctx, idx)) {
      duk_get_prop_string(ctx, idx, kNodeKey);
      node = Tree(ctx).FromId(duk_get_int_default(ctx, -1, 0));
      duk_pop(ctx);
    }
    if (!node && required) throw NativeError{false, "not a node of this document"};
    return node;
  }

  // The one script object of a node (null pushes null).
  static void PushNode(duk_context* ctx, const CPageNode* node) {
    if (!node) {
      duk_push_null(ctx);
      return;
    }
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, kCacheKey);
    // On a hit the stack is stash, cache, object; the swap makes it object, cache, stash, and
    // popping two leaves the object alone. Returning the same object each time lets scripts
    // compare nodes with === and keep properties on them.
    if (duk_get_prop_index(ctx, -1, duk_uarridx_t(node->m_nId))) {
      duk_swap(ctx, -1, -3);
      duk_pop_2(ctx);
      return;
    }
    duk_pop(ctx);
    duk_push_object(ctx);
    // Comments share the third prototype with text nodes.
    const int proto = node->m_eType == PageNodeType::Document ? 0 : node->m_eType == PageNodeType::Element ? 1 : 2;
    duk_get_prop_string(ctx, -3, kProtoKeys[proto]);
    duk_set_prototype(ctx, -2);
    duk_push_int(ctx, node->m_nId);
    duk_put_prop_string(ctx, -2, kNodeKey);
    // The duplicate goes into the cache while the original stays as the result. Nothing here
    // removes cache entries, so a node's object lives as long as the heap.
    duk_dup_top(ctx);
    duk_put_prop_index(ctx, -3, duk_uarridx_t(node->m_nId));
    duk_swap(ctx, -1, -3);
    duk_pop_2(ctx);
  }

  // The array is a snapshot: later changes to the tree do not alter it.
  static void PushNodes(duk_context* ctx, const std::vector<CPageNode*>& nodes) {
    duk_push_array(ctx);
    duk_uarridx_t i = 0;
    for (const CPageNode* n : nodes) {
      PushNode(ctx, n);
      duk_put_prop_index(ctx, -2, i++);
    }
  }

  // Must run before the first PushNode: an object made earlier would stay in the cache without its
  // prototype.
  static duk_ret_t SetPrototypes(duk_context* ctx) {
    duk_push_global_stash(ctx);
    for (int i = 0; i < 3; ++i) {
      duk_dup(ctx, i);
      duk_put_prop_string(ctx, -2, kProtoKeys[i]);
    }
    return 0;
  }
  static duk_ret_t Id(duk_context* ctx) {
    duk_push_int(ctx, NodeAt(ctx, 0)->m_nId);
    return 1;
  }
  static duk_ret_t Type(duk_context* ctx) {
    // Indexed by the numeric value of PageNodeType, so the order must follow that enum. The values
    // are the DOM's nodeType numbers: 9 document, 1 element, 3 text, 8 comment.
    static const int kTypes[] = {9, 1, 3, 8};
    duk_push_int(ctx, kTypes[int(NodeAt(ctx, 0)->m_eType)]);
    return 1;
  }
  static duk_ret_t Tag(duk_context* ctx) {
    duk_push_string(ctx, NodeAt(ctx, 0)->m_sTag.c_str());
    return 1;
  }
  static duk_ret_t Parent(duk_context* ctx) {
    PushNode(ctx, NodeAt(ctx, 0)->m_pParent);
    return 1;
  }
  static duk_ret_t Children(duk_context* ctx) {
    PushNodes(ctx, NodeAt(ctx, 0)->m_children);
    return 1;
  }
  static duk_ret_t Attr(duk_context* ctx) {
    const std::string* v = NodeAt(ctx, 0)->GetAttr(duk_to_string(ctx, 1));
    // A missing attribute gives null, which scripts can tell from an attribute that is present but
    // empty.
    if (v)
      duk_push_lstring(ctx, v->data(), v->size());
    else
      duk_push_null(ctx);
    return 1;
  }
  static duk_ret_t SetAttr(duk_context* ctx) {
    CPageNode* node = NodeAt(ctx, 0);
    if (node->m_eType != PageNodeType::Element) throw NativeError{false, "not an element"};
    const std::string name = duk_to_string(ctx, 1);
    node->SetAttr(name, duk_to_string(ctx, 2));
    // A style change takes the cheaper path, a new layout without a rebuild; any other attribute
    // is reported as a change of the tree.
    if (name == "style")
      Host(ctx).StyleChanged(node);
    else
      Host(ctx).TreeChanged();
    return 0;
  }
  static duk_ret_t RemoveAttr(duk_context* ctx) {
    CPageNode* node = NodeAt(ctx, 0);
    const std::string name = duk_to_string(ctx, 1);
    // When nothing was removed the host is not told, which saves a needless update.
    if (!node->RemoveAttr(name)) return 0;
    if (name == "style")
      Host(ctx).StyleChanged(node);
    else
      Host(ctx).TreeChanged();
    return 0;
  }
  static duk_ret_t AttrNames(duk_context* ctx) {
    duk_push_array(ctx);
    duk_uarridx_t i = 0;
    for (const auto& a : NodeAt(ctx, 0)->m_attrs) {
      duk_push_string(ctx, a.first.c_str());
      duk_put_prop_index(ctx, -2, i++);
    }
    return 1;
  }
  static duk_ret_t Text(duk_context* ctx) {
    PushText(ctx, CPageTree::GetText(NodeAt(ctx, 0)));
    return 1;
  }
  // Text and comment nodes get the new content in place. For other nodes one new text node
  // replaces all children; it is created first, so running into the node limit leaves the old
  // children untouched.
  static duk_ret_t SetText(duk_context* ctx) {
    CPageNode* node = NodeAt(ctx, 0);
    std::string text = duk_to_string(ctx, 1);
    if (node->m_eType == PageNodeType::Text || node->m_eType == PageNodeType::Comment) {
      node->m_sText = std::move(text);
    } else {
      CPageNode* t = Tree(ctx).NewNode(PageNodeType::Text, std::move(text));
      if (!t) throw NativeError{true, "too many nodes"};
      Tree(ctx).ReplaceChildren(node, {t});
    }
    Host(ctx).TreeChanged();
    return 0;
  }
  // Without arguments this returns the document's html element, otherwise the markup of a node. It
  // is registered with DUK_VARARGS because a fixed count would pad the arguments and hide that
  // none were given.
  static duk_ret_t Html(duk_context* ctx) {
    if (duk_get_top(ctx) == 0) {
      PushNode(ctx, Tree(ctx).GetHtml());
      return 1;
    }
    PushText(ctx, CPageTree::Serialise(NodeAt(ctx, 0), duk_to_boolean(ctx, 1)));
    return 1;
  }
  // Replaces an element's content or, when the third argument is true, the element itself. The
  // markup is parsed and its depth checked before the tree is touched, so a refusal leaves the
  // page unchanged.
  static duk_ret_t SetHtml(duk_context* ctx) {
    CPageNode* node = NodeAt(ctx, 0);
    const bool outer = duk_to_boolean(ctx, 2);
    if (node->m_eType != PageNodeType::Element) throw NativeError{false, "not an element"};
    CPageNode* parent = outer ? node->m_pParent : node;
    if (!parent) throw NativeError{false, "the element has no parent"};
    std::vector<CPageNode*> nodes;
    std::string error;
    // The parser needs the tag the nodes will stand in; when an outer replacement happens directly
    // below the document, "body" serves instead.
    const std::string context = parent->m_eType == PageNodeType::Element ? parent->m_sTag : "body";
    if (!Tree(ctx).ParseFragment(duk_to_string(ctx, 1), context, &nodes, &error))
      throw NativeError{true, error.c_str()};
    // base is the depth at which the new nodes will stand. With the limit of 256 and a parent at
    // depth 250, base is 251: a node of height 5 still fits, one of height 6 gives 257 and is
    // refused.
    const int base = CPageTree::DepthOf(parent) + 1;
    for (const CPageNode* n : nodes)
      if (base + CPageTree::HeightOf(n) > CPageTree::kMaxDepth) throw NativeError{true, kTooDeep};
    if (outer) {
      // Each node goes in just before the old element, which keeps their order. The old element is
      // the reference point, so it can only be removed afterwards.
      for (CPageNode* n : nodes) Tree(ctx).Insert(parent, n, node);
      CPageTree::Remove(node);
    } else {
      Tree(ctx).ReplaceChildren(node, nodes);
    }
    Host(ctx).TreeChanged();
    return 0;
  }
  static duk_ret_t Insert(duk_context* ctx) {
    CPageNode* parent = NodeAt(ctx, 0);
    CPageNode* child = NodeAt(ctx, 1);
    CPageNode* ref = NodeAt(ctx, 2, false);
    if (parent->m_eType == PageNodeType::Text || parent->m_eType == PageNodeType::Comment ||
        child->m_eType == PageNodeType::Document)
      throw NativeError{false, "the node cannot be inserted here"};
    // The child may bring a whole subtree, so its height counts as well as the parent's depth.
    // This has to be checked before the tree changes.
    if (CPageTree::DepthOf(parent) + 1 + CPageTree::HeightOf(child) > CPageTree::kMaxDepth)
      throw NativeError{true, kTooDeep};
    if (!Tree(ctx).Insert(parent, child, ref)) throw NativeError{false, "the node cannot be inserted here"};
    Host(ctx).TreeChanged();
    return 0;
  }
  static duk_ret_t Remove(duk_context* ctx) {
    CPageNode* parent = NodeAt(ctx, 0);
    CPageNode* child = NodeAt(ctx, 1);
    // Checking the parent first keeps a script from detaching a node through an unrelated one.
    if (child->m_pParent != parent) throw NativeError{false, "the node is not a child of this node"};
    CPageTree::Remove(child);
    Host(ctx).TreeChanged();
    return 0;
  }
  // The new element has no parent yet, so the host is not notified here; that happens once Insert
  // places it.
  static duk_ret_t Create(duk_context* ctx) {
    std::string tag = duk_to_string(ctx, 0);
    if (tag.empty() || tag.find_first_of(" <>/\"'=") != std::string::npos)
      throw NativeError{false, "invalid tag name"};
    CPageNode* node = Tree(ctx).NewNode(PageNodeType::Element, std::move(tag));
    if (!node) throw NativeError{true, "too many nodes"};
    PushNode(ctx, node);
    return 1;
  }
  static duk_ret_t CreateText(duk_context* ctx) {
    CPageNode* node = Tree(ctx).NewNode(PageNodeType::Text, duk_to_string(ctx, 0));
    if (!node) throw NativeError{true, "too many nodes"};
    PushNode(ctx, node);
    return 1;
  }
  static duk_ret_t Clone(duk_context* ctx) {
    CPageNode* node = NodeAt(ctx, 0);
    const bool deep = duk_to_boolean(ctx, 1);
    CPageNode* copy = Tree(ctx).NewNode(node->m_eType, node->m_eType == PageNodeType::Element ? node->m_sTag
                                                                                               : node->m_sText);
    if (!copy) throw NativeError{true, "too many nodes"};
    copy->m_attrs = node->m_attrs;
    // A deep copy is made by serialising the element's content and parsing it again, with its own
    // tag as context. Other node types carry only their text, so the deep flag has no effect on
    // them.
    if (deep && node->m_eType == PageNodeType::Element) {
      std::vector<CPageNode*> nodes;
      std::string error;
      if (!Tree(ctx).ParseFragment(CPageTree::Serialise(node, false), node->m_sTag, &nodes, &error))
        throw NativeError{true, error.c_str()};
      Tree(ctx).ReplaceChildren(copy, nodes);
    }
    PushNode(ctx, copy);
    return 1;
  }
  static duk_ret_t ById(duk_context* ctx) {
    PushNode(ctx, Tree(ctx).FindById(duk_to_string(ctx, 0)));
    return 1;
  }
  static duk_ret_t ByTag(duk_context* ctx) {
    std::vector<CPageNode*> nodes;
    std::string tag = duk_to_string(ctx, 1);
    // The cast matters: std::tolower is undefined for negative values, which plain char may hold
    // for non-ASCII bytes.
    for (char& c : tag) c = char(std::tolower(static_cast<unsigned char>(c)));
    CPageTree::FindAll(NodeAt(ctx, 0), tag, &nodes);
    // The vector is still alive here, so the pushes must not longjmp out of this function.
    PushSafely(ctx, [&nodes](duk_context* c) { PushNodes(c, nodes); });
    return 1;
  }
  static duk_ret_t Offsets(duk_context* ctx) {
    int box[4] = {0, 0, 0, 0};
    // An element without a box reports four zeros; clearing the array also discards anything the
    // host wrote before it gave up.
    if (!Host(ctx).GetOffsets(NodeAt(ctx, 0), box)) std::memset(box, 0, sizeof box);
    duk_push_array(ctx);
    for (int i = 0; i < 4; ++i) {
      duk_push_int(ctx, box[i]);
      duk_put_prop_index(ctx, -2, duk_uarridx_t(i));
    }
    return 1;
  }
  static duk_ret_t Document(duk_context* ctx) {
    PushNode(ctx, Tree(ctx).GetDocument());
    return 1;
  }
  static duk_ret_t Body(duk_context* ctx) {
    PushNode(ctx, Tree(ctx).GetBody());
    return 1;
  }
  static duk_ret_t Title(duk_context* ctx) {
    PushText(ctx, Host(ctx).GetTitleText());
    return 1;
  }
  static duk_ret_t SetTitle(duk_context* ctx) {
    Host(ctx).SetTitleText(duk_to_string(ctx, 0));
    return 0;
  }
  static duk_ret_t Status(duk_context* ctx) {
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, DUK_HIDDEN_SYMBOL("status"));
    if (duk_is_undefined(ctx, -1)) duk_push_string(ctx, "");
    return 1;
  }
  static duk_ret_t SetStatus(duk_context* ctx) {
    // The pointer stays valid to the end of the call because the string remains at stack index 0.
    const char* text = duk_to_string(ctx, 0);
    duk_push_global_stash(ctx);
    duk_dup(ctx, 0);
    duk_put_prop_string(ctx, -2, DUK_HIDDEN_SYMBOL("status"));
    Host(ctx).SetStatusText(text);
    return 0;
  }
  static duk_ret_t Url(duk_context* ctx) {
    PushText(ctx, Host(ctx).GetAddress());
    return 1;
  }
  static duk_ret_t Navigate(duk_context* ctx) {
    Host(ctx).RequestNavigate(duk_to_string(ctx, 0));
    return 0;
  }
  static duk_ret_t Activate(duk_context* ctx) {
    // The default action of a click: links are followed.
    CPageNode* node = NodeAt(ctx, 0);
    // Walks up from the clicked node to the nearest "a" that has an href, so a click on an image
    // inside a link follows the link. An "a" without href is passed over.
    for (CPageNode* n = node; n; n = n->m_pParent) {
      const std::string* href = n->IsElement("a") ? n->GetAttr("href") : nullptr;
      if (href) {
        Host(ctx).RequestNavigate(*href);
        break;
      }
    }
    return 0;
  }
  static duk_ret_t ScrollTo(duk_context* ctx) {
    Host(ctx).ScrollTo(duk_to_int(ctx, 0), duk_to_int(ctx, 1));
    return 0;
  }
  static duk_ret_t FrameCount(duk_context* ctx) {
    duk_push_int(ctx, Host(ctx).CountFrames());
    return 1;
  }
  static duk_ret_t SetTimerFn(duk_context* ctx) {
    // The counter is shared by all documents of the process, so two engines never hand out the
    // same id. Ids start at 1, so the first timer is not mistaken for 0.
    static int s_nNextTimer = 0;
    const int id = ++s_nNextTimer;
    Host(ctx).SetTimer(id, duk_to_int(ctx, 0), duk_to_boolean(ctx, 1));
    duk_push_int(ctx, id);
    return 1;
  }
  static duk_ret_t KillTimerFn(duk_context* ctx) {
    Host(ctx).KillTimer(duk_to_int(ctx, 0));
    return 0;
  }
  static duk_ret_t Report(duk_context* ctx) {
    CPageScript* self = Self(ctx);
    self->m_host.ReportScriptError(ErrorText(ctx, 0));
    // Tells the calling script whether the time of the current entry is already over.
    duk_push_boolean(ctx, self->TimedOut());
    return 1;
  }

  // The text of an error value: its message with the script and line.
  static std::string ErrorText(duk_context* ctx, duk_idx_t idx) {
    std::string text = duk_safe_to_string(ctx, idx);
    // The engine's preallocated error: nothing was left to describe the failure.
    if (text == "Error") text = "Error: the script was ended (out of time or memory)";
    if (duk_is_error(ctx, idx)) {
      duk_get_prop_string(ctx, idx, "fileName");
      duk_get_prop_string(ctx, idx, "lineNumber");
      if (duk_is_string(ctx, -2) && duk_is_number(ctx, -1))
        text += std::string(" (") + duk_get_string(ctx, -2) + ", line " + std::to_string(duk_get_int(ctx, -1)) + ")";
      duk_pop_2(ctx);
    }
    return text;
  }
};

// Returning null makes Duktape collect garbage and try again before it raises an error. Testing
// size alone first keeps the sum in the second test from wrapping around.
void* CPageScript::Alloc(void* udata, size_t size) {
  auto* self = static_cast<CPageScript*>(udata);
  // Well past its time a script gets no memory either: built-ins that run
  // long between two interrupt checks (a join of a huge array) end so. The
  // grace leaves the time-out's own error its memory.
  if (size > self->m_nHeapLimit || self->m_nHeapBytes + size > self->m_nHeapLimit || self->OutOfGrace()) return nullptr;
  // A request for 100 bytes allocates 116 but counts as 100. Sixteen bytes, rather than just the
  // size of a size_t, keep the returned pointer aligned.
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  self->m_nHeapBytes += size;
  return block + kHeader;
}

void* CPageScript::Realloc(void* udata, void* ptr, size_t size) {
  if (!ptr) return Alloc(udata, size);
  auto* self = static_cast<CPageScript*>(udata);
  auto* block = static_cast<unsigned char*>(ptr) - kHeader;
  size_t old = 0;
  std::memcpy(&old, block, sizeof old);
  if (size == 0) {
    Free(udata, ptr);
    return nullptr;
  }
  // Only growth is limited; shrinking is allowed even after the grace. With 1000 bytes in use,
  // growing a block from 200 to 500 is judged as 1000 - 200 + 500 = 1300. A refusal leaves the old
  // block valid and counted.
  if (size > old &&
      (size > self->m_nHeapLimit || self->m_nHeapBytes - old + size > self->m_nHeapLimit || self->OutOfGrace()))
    return nullptr;
  auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
  // std::realloc keeps the old block when it fails, so the count must not change here.
  if (!grown) return nullptr;
  std::memcpy(grown, &size, sizeof size);
  self->m_nHeapBytes = self->m_nHeapBytes - old + size;
  return grown + kHeader;
}

void CPageScript::Free(void* udata, void* ptr) {
  if (!ptr) return;
  auto* self = static_cast<CPageScript*>(udata);
  auto* block = static_cast<unsigned char*>(ptr) - kHeader;
  size_t old = 0;
  std::memcpy(&old, block, sizeof old);
  self->m_nHeapBytes -= old;
  std::free(block);
}

void CPageScript::Fatal(void*, const char* msg) {
  // Every entry is a protected call; reaching here is a fault of the engine.
  std::fprintf(stderr, "PageEngine: fatal script engine error: %s\n", msg ? msg : "");
  // Duktape requires that its fatal handler never returns.
  std::abort();
}

CPageScript::CPageScript(IPageScriptHost& host) : m_host(host) {
  // Alloc already runs inside this call and reads the byte count, limit and deadline, which their
  // member initialisers have set by now. If creation fails, m_pCtx stays null and Protected
  // refuses every entry.
  m_pCtx = duk_create_heap(&Alloc, &Realloc, &Free, this, &Fatal);
  if (m_pCtx) Install();
}

CPageScript::~CPageScript() {
  // Destroying the heap calls Free for its blocks, which still uses this object's byte count.
  if (m_pCtx) duk_destroy_heap(m_pCtx);
}

bool CPageScript::TimedOut() const { return std::chrono::steady_clock::now() > m_deadline; }

// The first test is needed because adding to time_point::max() would overflow. With the default
// limit, scripts are interrupted after 2000 ms and allocations refused after 2100 ms.
bool CPageScript::OutOfGrace() const {
  return m_deadline != std::chrono::steady_clock::time_point::max() &&
         std::chrono::steady_clock::now() > m_deadline + std::chrono::milliseconds(100);
}

void CPageScript::Install() {
  duk_context* ctx = m_pCtx;
  // The pointer and the empty cache must be in the stash before the object script runs, as its
  // natives depend on both.
  duk_push_global_stash(ctx);
  duk_push_pointer(ctx, this);
  duk_put_prop_string(ctx, -2, kSelfKey);
  duk_push_array(ctx);
  duk_put_prop_string(ctx, -2, kCacheKey);
  duk_pop(ctx);

  // The number is the argument count: Duktape fills missing arguments with undefined and drops
  // extra ones, so a native can read its indices without checking the top.
  static const duk_function_list_entry kNatives[] = {
      {"setPrototypes", &Guard<&Entry::SetPrototypes>, 3},
      {"id", &Guard<&Entry::Id>, 1},
      {"type", &Guard<&Entry::Type>, 1},
      {"tag", &Guard<&Entry::Tag>, 1},
      {"parent", &Guard<&Entry::Parent>, 1},
      {"children", &Guard<&Entry::Children>, 1},
      {"attr", &Guard<&Entry::Attr>, 2},
      {"setAttr", &Guard<&Entry::SetAttr>, 3},
      {"removeAttr", &Guard<&Entry::RemoveAttr>, 2},
      {"attrNames", &Guard<&Entry::AttrNames>, 1},
      {"text", &Guard<&Entry::Text>, 1},
      {"setText", &Guard<&Entry::SetText>, 2},
      {"html", &Guard<&Entry::Html>, DUK_VARARGS},
      {"setHtml", &Guard<&Entry::SetHtml>, 3},
      {"insert", &Guard<&Entry::Insert>, 3},
      {"remove", &Guard<&Entry::Remove>, 2},
      {"create", &Guard<&Entry::Create>, 1},
      {"createText", &Guard<&Entry::CreateText>, 1},
      {"clone", &Guard<&Entry::Clone>, 2},
      {"byId", &Guard<&Entry::ById>, 1},
      {"byTag", &Guard<&Entry::ByTag>, 2},
      {"offsets", &Guard<&Entry::Offsets>, 1},
      {"document", &Guard<&Entry::Document>, 0},
      {"body", &Guard<&Entry::Body>, 0},
      {"title", &Guard<&Entry::Title>, 0},
      {"setTitle", &Guard<&Entry::SetTitle>, 1},
      {"status", &Guard<&Entry::Status>, 0},
      {"setStatus", &Guard<&Entry::SetStatus>, 1},
      {"url", &Guard<&Entry::Url>, 0},
      {"navigate", &Guard<&Entry::Navigate>, 1},
      {"activate", &Guard<&Entry::Activate>, 1},
      {"scrollTo", &Guard<&Entry::ScrollTo>, 2},
      {"frameCount", &Guard<&Entry::FrameCount>, 0},
      {"setTimer", &Guard<&Entry::SetTimerFn>, 2},
      {"killTimer", &Guard<&Entry::KillTimerFn>, 1},
      {"report", &Guard<&Entry::Report>, 1},
      {nullptr, nullptr, 0}};

  // (function (N, G) {...}) evaluated, then called with the natives and the global object.
  duk_push_string(ctx, "objects");
  if (duk_pcompile_string_filename(ctx, DUK_COMPILE_EVAL, kObjects) != 0 || duk_pcall(ctx, 0) != 0) {
    std::fprintf(stderr, "PageEngine: script objects: %s\n", duk_safe_to_string(ctx, -1));
    duk_pop(ctx);
    duk_destroy_heap(ctx);
    // Clearing the pointer makes IsReady false and keeps the destructor from destroying the heap a
    // second time.
    m_pCtx = nullptr;
    return;
  }
  duk_push_object(ctx);
  duk_put_function_list(ctx, -1, kNatives);
  duk_push_global_object(ctx);
  if (duk_pcall(ctx, 2) != 0) {
    std::fprintf(stderr, "PageEngine: script objects: %s\n", duk_safe_to_string(ctx, -1));
    duk_pop(ctx);
    duk_destroy_heap(ctx);
    m_pCtx = nullptr;
    return;
  }
  duk_push_global_stash(ctx);
  // The call's result, the object with the entry points, lies below the stash; the swap puts it on
  // top, where duk_put_prop_string takes its value.
  duk_swap(ctx, -1, -2);
  duk_put_prop_string(ctx, -2, kEntryKey);
  duk_pop(ctx);
}

namespace {

// Starts the clock for an outermost entry and stops it at its end.
class EntryClock {
 public:
  EntryClock(int& depth, std::chrono::steady_clock::time_point& deadline, std::chrono::milliseconds limit)
      : m_depth(depth), m_deadline(deadline) {
    // A nested entry, such as a handler that calls click(), runs on the time left to the outer
    // one. Restarting the clock there would let nested calls prolong a script without end.
    if (m_depth++ == 0) m_deadline = std::chrono::steady_clock::now() + limit;
  }
  ~EntryClock() {
    // Between entries there is no deadline, so heap work outside a script is not refused.
    if (--m_depth == 0) m_deadline = std::chrono::steady_clock::time_point::max();
  }
  // A copy would lower the depth a second time when destroyed.
  EntryClock(const EntryClock&) = delete;
  EntryClock& operator=(const EntryClock&) = delete;

 private:
  int& m_depth;
  std::chrono::steady_clock::time_point& m_deadline;
};

}  // namespace

// The clock runs until this function returns, so turning the result into text counts as part of
// the entry. *result is written only on success and *error only on failure; an undefined value
// becomes an empty string.
bool CPageScript::Protected(const ProtectedBody& body, std::string* result, std::string* error) {
  if (!m_pCtx) {
    if (error) *error = "Scripts cannot run.";
    return false;
  }
  EntryClock clock(m_nDepth, m_deadline, m_timeLimit);
  duk_context* ctx = m_pCtx;
  const bool ok = duk_safe_call(ctx, &RunProtected, const_cast<ProtectedBody*>(&body), 0, 1) == DUK_EXEC_SUCCESS;
  if (ok) {
    if (result) *result = duk_is_undefined(ctx, -1) ? std::string() : std::string(duk_safe_to_string(ctx, -1));
  } else if (error) {
    *error = Entry::ErrorText(ctx, -1);
  }
  duk_pop(ctx);
  return ok;
}

namespace {

// Pushes the objects' entry point of that name (below its arguments, which follow).
void PushEntry(duk_context* ctx, const char* name) {
  duk_push_global_stash(ctx);
  duk_get_prop_string(ctx, -1, kEntryKey);
  duk_get_prop_string(ctx, -1, name);
  // The stack is stash, entries, function; two removals leave the function alone.
  duk_remove(ctx, -2);
  duk_remove(ctx, -2);
}

}  // namespace

bool CPageScript::Run(const std::string& source, const std::string& name, std::string* result, std::string* error) {
  return Protected(
      [&](duk_context* ctx) {
        duk_push_lstring(ctx, source.data(), source.size());
        duk_push_lstring(ctx, name.data(), name.size());
        // Flags 0 compile the source as a global program whose call returns the value of its last
        // statement. The name becomes the fileName that ErrorText prints.
        duk_compile(ctx, 0);
        duk_call(ctx, 0);
      },
      result, error);
}

bool CPageScript::Dispatch(const CPageNode* target, const std::string& type, int x, int y, bool* prevented,
                           std::string* error) {
  std::string result;
  const bool ok = Protected(
      [&](duk_context* ctx) {
        PushEntry(ctx, "dispatch");
        Entry::PushNode(ctx, target);
        duk_push_lstring(ctx, type.data(), type.size());
        duk_push_int(ctx, x);
        duk_push_int(ctx, y);
        duk_call(ctx, 4);
      },
      &result, error);
  // Protected hands the handler's boolean back as text, hence the comparison. A failed dispatch
  // never counts as prevented.
  if (prevented) *prevented = ok && result == "true";
  return ok;
}

bool CPageScript::FireLoad(std::string* error) {
  return Protected(
      [](duk_context* ctx) {
        PushEntry(ctx, "load");
        duk_call(ctx, 0);
      },
      nullptr, error);
}

bool CPageScript::FireTimer(int id, std::string* error) {
  return Protected(
      [id](duk_context* ctx) {
        PushEntry(ctx, "timer");
        // The id is the one SetTimerFn gave to the script and the host.
        duk_push_int(ctx, id);
        duk_call(ctx, 1);
      },
      nullptr, error);
}

}  // namespace qor::page
