#pragma once
// The tree of an XML document, built by the reader it derives from (xml::SAXParser), and the
// iterators that walk it by element name.
//
// Two instances exist:
// - DOMParser<td::BufferString<char, 4096, 0>, 1023, false>: reads files (parseFile); built by
//   the foundation library;
// - DOMParser<td::BufferString<char, 0, 0>, 255, true>: reads a text in memory (parseMemory);
//   built by the solver library.
//
// The document node (no name) holds the top-level elements; the root element is its first
// child. Nodes, attributes and texts live in pools owned by the parser and freed as a whole,
// when the parser is destroyed or starts its next parse. A node keeps the last non-blank piece
// of its character data (or of a CDATA section). Attribute values are pooled copies, one per
// attribute, null for an empty value; readers may change their bytes in place.

#include "foundation/BufferString.h"
#include "foundation/NumberParser.h"
#include "foundation/SAXParser.h"
#include "foundation/String.h"
#include "foundation/Writer.h"
#include "foundation/containers/CntMemoryManager.h"
#include "foundation/containers/StringMemoryManager.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace xml
{
template <class WINDOW, unsigned MASK, bool IN_MEMORY>
class DOMParser : public SAXParser<DOMParser<WINDOW, MASK, IN_MEMORY>, WINDOW, MASK>
{
    using Base = SAXParser<DOMParser<WINDOW, MASK, IN_MEMORY>, WINDOW, MASK>;
    using Span = typename Base::Span;
    friend Base;
    static_assert(IN_MEMORY == Base::inMemory, "the in-memory reader reads through a window of capacity 0");

public:
    // Most attributes of one element.
    static constexpr std::uint64_t MAX_ATTRIBS = 4095;

    struct Attrib
    {
        const NameEntry* name;
        td::PooledString value; // null for an empty value

        const char* getName() const noexcept { return name->str->c_str(); }
    };

    struct Node
    {
        const NameEntry* name; // null for the document node
        td::PooledString text;
        Node* firstChild;
        Node* lastChild;
        Attrib* attribs; // contiguous
        std::uint64_t nAttribs;
        Node* next; // next sibling

        const char* getName() const noexcept { return name && name->str ? name->str->c_str() : ""; }

        // Writes the element, its attributes (escaped) and its child elements, in document order;
        // texts and CDATA sections are not written. The depth is bounded by the reader's.
        void toWriter(Writer& writer) const
        {
            writer.startElement(getName());
            for (std::uint64_t i = 0; i < nAttribs; ++i)
                writer.attributeString(attribs[i].getName(), attribs[i].value.c_str(), true);
            for (const Node* child = firstChild; child; child = child->next)
                child->toWriter(writer);
            writer.endElement();
        }
    };

    // A cursor on an element, optionally filtered by an element name; empty when it stands on
    // no element. Kept by value; valid while its parser keeps its tree.
    class node_iterator
    {
    public:
        node_iterator() = default;
        node_iterator(const Node* node, const NameEntry* filter, const NameTable<MASK>* table) noexcept
            : _filter(filter)
            , _table(table)
            , _node(node)
        {
        }

        // The first child of the current element with that name, filtered by it; empty when the
        // name was never read in the document (the empty name included), when the element has
        // no such child, for a null name and on an empty iterator.
        node_iterator getChildNode(const char* name) const
        {
            if (!_node || !_table || !name)
                return node_iterator(nullptr, nullptr, _table);
            const NameEntry* entry = _table->find(td::stringHash(name), int(std::strlen(name)), name);
            if (!entry)
                return node_iterator(nullptr, nullptr, _table);
            const Node* child = _node->firstChild;
            while (child && child->name != entry)
                child = child->next;
            return node_iterator(child, entry, _table);
        }

        // The next sibling with the filter's name (any next sibling without filter). Moving an
        // empty iterator is a programming error.
        node_iterator& operator++()
        {
            TQ_ASSERT(_node);
            const Node* n = _node->next;
            if (_filter)
                while (n && n->name != _filter)
                    n = n->next;
            _node = n;
            return *this;
        }

        // The number of elements from the current one along the sibling chain that carry the
        // filter's name (all without filter).
        int getCounter() const noexcept
        {
            int count = 0;
            for (const Node* n = _node; n; n = n->next)
                if (!_filter || n->name == _filter)
                    ++count;
            return count;
        }

        // The value of the current element's first attribute with that name (its text may be
        // empty); null when there is none, for a null name and on an empty iterator.
        const td::PooledString* getAttribValueStrPtr(const char* name) const noexcept
        {
            const Attrib* a = findAttrib(name);
            return a ? &a->value : nullptr;
        }

        // The first attribute with that name read as a number ("C" locale; text that is no
        // number reads as 0): true. False, value unchanged, when there is none.
        bool getAttribValue(const char* name, double& value) const
        {
            const Attrib* a = findAttrib(name);
            if (!a)
                return false;
            value = tq::toDouble(a->value.c_str());
            return true;
        }

        bool isEmpty() const noexcept { return _node == nullptr; }
        explicit operator bool() const noexcept { return _node != nullptr; }
        const Node* getNode() const noexcept { return _node; }
        const Node* operator->() const noexcept { return _node; }
        const Node& operator*() const noexcept { return *_node; }
        const NameEntry* getFilter() const noexcept { return _filter; }

    private:
        const Attrib* findAttrib(const char* name) const noexcept
        {
            if (!_node || !name)
                return nullptr;
            for (std::uint64_t i = 0; i < _node->nAttribs; ++i)
                if (std::strcmp(_node->attribs[i].getName(), name) == 0)
                    return &_node->attribs[i];
            return nullptr;
        }

        const NameEntry* _filter = nullptr;
        const NameTable<MASK>* _table = nullptr;
        const Node* _node = nullptr;
    };

    DOMParser() { resetTree(); }

    // The document element as an iterator without filter; empty when no element was opened.
    node_iterator getRootNode() const noexcept { return node_iterator(_document.firstChild, nullptr, &this->getNameTable()); }
    // The document node: no name, the top-level elements as children.
    const Node& getDocumentNode() const noexcept { return _document; }
    // The DOCTYPE text after the word DOCTYPE, up to its first '>'; empty when there was none.
    const td::String& getDocType() const noexcept { return _docType; }

private:
    // Handler operations called by the reader.
    void resetTree()
    {
        _nodes = std::make_unique<NodePool>();
        _attribs = std::make_unique<AttribPool>();
        _texts = std::make_unique<TextPool>();
        _region = nullptr;
        _regionLeft = 0;
        _docType.release();
        _document = Node {};
        _openNodes[0] = &_document;
        _open = 0;
        _current = &_document;
    }

    // The reader opens at most MAX_DEPTH elements at once (it refuses one more before it calls
    // here), so the open nodes fit their array with the document node at its bottom.
    void onOpenNode(const NameEntry* name)
    {
        Node* node = _nodes->allocate();
        *node = Node {name, td::PooledString(), nullptr, nullptr, nullptr, 0, nullptr};
        if (_current->lastChild)
            _current->lastChild->next = node;
        else
            _current->firstChild = node;
        _current->lastChild = node;
        _openNodes[++_open] = node;
        _current = node;
    }

    void onCloseNode() { _current = _openNodes[--_open]; }

    void onAttrib(const NameEntry* name, const Span& value)
    {
        if (_current->nAttribs >= MAX_ATTRIBS)
            this->throwSyntax("Too many attributes in one element");
        Attrib* slot = _attribs->appendToRun(_current->attribs, std::size_t(_current->nAttribs));
        *slot = Attrib {name, pooled(value)};
        ++_current->nAttribs;
    }

    // Character data (blank when the white-space-only flag is set, and then dropped).
    void onNodeText(const Span& text)
    {
        if (!this->isWhiteSpaceOnly())
            _current->text = pooled(text);
    }

    void onCDATA(const Span& text) { onNodeText(text); }

    void onDocType() { _docType = td::String(this->token().data(), std::size_t(this->tokenLength())); }

    // The one pooled copy of a value or a text. Short ones are laid out one after the other in a
    // region taken from the string pool, so that most copies cost no search of the pool; a copy
    // that does not fit in what is left of the region takes a new one (the rest of the old one,
    // below SHORT_BLOCK bytes, stays unused), and long ones come from the pool itself.
    td::PooledString pooled(const Span& text)
    {
        const auto length = std::uint32_t(text.length);
        if (length == 0)
            return td::PooledString();
        const std::uint32_t size = TextPool::textBlockSize(length);
        if (size > _regionLeft)
        {
            if (size > SHORT_BLOCK)
                return _texts->allocText(text.text, length);
            _region = _texts->findFirstSuitableChunk(REGION);
            _regionLeft = REGION;
        }
        char* block = _region;
        _region += size;
        _regionLeft -= size;
        return td::PooledString::placeText(block, text.text, length);
    }

    Node _document {};
    Node* _current = nullptr;
    // The open nodes: the document node, then the open elements (_open of them).
    Node* _openNodes[Base::MAX_DEPTH + 1] {};
    std::uint32_t _open = 0;
    // Node and attribute slots are written whole when they are handed out.
    using NodePool = mem::CntMemoryManager<Node, 4096, false>;
    using AttribPool = mem::CntMemoryManager<Attrib, 4096, false>;
    std::unique_ptr<NodePool> _nodes;
    std::unique_ptr<AttribPool> _attribs;
    using TextPool = mem::StringMemoryManager<td::PooledString, 65536>;
    static constexpr std::uint32_t REGION = 16384;
    static constexpr std::uint32_t SHORT_BLOCK = 256;
    std::unique_ptr<TextPool> _texts;
    char* _region = nullptr;
    std::uint32_t _regionLeft = 0;
    td::String _docType;
};

using FileDOMParser = DOMParser<td::BufferString<char, 4096, 0>, 1023, false>;
using MemoryDOMParser = DOMParser<td::BufferString<char, 0, 0>, 255, true>;

extern template class DOMParser<td::BufferString<char, 4096, 0>, 1023, false>;
extern template class DOMParser<td::BufferString<char, 0, 0>, 255, true>;
}
