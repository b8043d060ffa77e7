// The document: loading, the element table, the id table, the element tree
// and the top of the drawing. Attributes live in vexa_svg_reader_attrs.cpp,
// shape drawing in vexa_svg_reader_shapes.cpp.
#include "svg/vexa_svg_reader.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>
#include <unordered_map>

#include "raster/vexa_draw.h"
#include "raster/vexa_filters.h"
#include "raster/vexa_transform.h"
#include "svg/vexa_svg_names.h"
#include "raster/vexa_limits.h"

namespace vexa {

// ---------------------------------------------------------------------------
// Id table
// ---------------------------------------------------------------------------

int TSvgIdNameHashMap::FindItemIndex(uint32_t hash, std::string_view name) const {
    if (FMod == 0)
        return -1;
    int32_t i = FBuckets[(hash & 0x7FFFFFFF) % uint32_t(FMod)];
    while (i >= 0) {
        const TItem &item = FItems[size_t(i)];
        if (item.Hash == hash && item.Name == name)
            return i;
        i = item.Next;
    }
    return -1;
}

void TSvgIdNameHashMap::Grow() {
    const size_t oldCap = FItems.size();
    const size_t newCap = oldCap <= 4 ? 5 : oldCap * 2;
    FItems.resize(newCap);
    FMod = int(newCap % 2 == 0 ? newCap + 1 : newCap);
    FBuckets.assign(size_t(FMod), -1);
    for (int i = 0; i < FCount; ++i) {
        TItem &item = FItems[size_t(i)];
        int32_t &bucket = FBuckets[(item.Hash & 0x7FFFFFFF) % uint32_t(FMod)];
        item.Next = bucket;
        bucket = i;
    }
}

// Ids are case-sensitive: "a" and "A" are two elements.
void TSvgIdNameHashMap::AddOrIgnore(std::string_view idName, TBaseElement *element) {
    const uint32_t hash = GetHashCaseSensitive(idName);
    if (FindItemIndex(hash, idName) >= 0)
        return;
    if (size_t(FCount) == FItems.size())
        Grow();
    TItem &item = FItems[size_t(FCount)];
    item.Hash = hash;
    item.Name = std::string(idName);
    item.Element = element;
    int32_t &bucket = FBuckets[(hash & 0x7FFFFFFF) % uint32_t(FMod)];
    item.Next = bucket;
    bucket = FCount++;
}

TBaseElement *TSvgIdNameHashMap::FindElement(std::string_view idName) const {
    if (FCount == 0)
        return nullptr;
    const int i = FindItemIndex(GetHashCaseSensitive(idName), idName);
    return i < 0 ? nullptr : FItems[size_t(i)].Element;
}

void TSvgIdNameHashMap::Clear() {
    FItems.clear();
    FBuckets.clear();
    FCount = 0;
    FMod = 0;
}

// ---------------------------------------------------------------------------
// Element table
// ---------------------------------------------------------------------------

namespace {

template <class T> std::unique_ptr<TBaseElement> Make(TBaseElement *parent, TSvgXmlEl *svgEl) {
    return std::make_unique<T>(parent, svgEl);
}

const std::unordered_map<uint32_t, TElementFactory> &ElementTable() {
    static const std::unordered_map<uint32_t, TElementFactory> table = {
        {GetHash("svg"), &Make<TSvgElement>},
        {GetHash("g"), &Make<TGroupElement>},
        {GetHash("defs"), &Make<TDefsElement>},
        {GetHash("style"), &Make<TStyleElement>},
        {GetHash("symbol"), &Make<TSymbolElement>},
        {GetHash("use"), &Make<TUseElement>},
        {GetHash("switch"), &Make<TSwitchElement>},
        {GetHash("image"), &Make<TImageElement>},
        {GetHash("path"), &Make<TPathElement>},
        {GetHash("polygon"), &Make<TPolyElement>},
        {GetHash("polyline"), &Make<TPolyElement>},
        {GetHash("line"), &Make<TLineElement>},
        {GetHash("circle"), &Make<TCircleElement>},
        {GetHash("ellipse"), &Make<TEllipseElement>},
        {GetHash("rect"), &Make<TRectElement>},
        {GetHash("text"), &Make<TTextElement>},
        {GetHash("tspan"), &Make<TTSpanElement>},
        {GetHash("textPath"), &Make<TTextPathElement>},
        {GetHash("textArea"), &Make<TTextAreaElement>},
        {GetHash("marker"), &Make<TMarkerElement>},
        {GetHash("linearGradient"), &Make<TLinGradElement>},
        {GetHash("radialGradient"), &Make<TRadGradElement>},
        {GetHash("filter"), &Make<TFilterElement>},
        {GetHash("feBlend"), &Make<TFeBlendElement>},
        {GetHash("feColorMatrix"), &Make<TFeColorMatrixElement>},
        {GetHash("feComponentTransfer"), &Make<TFeComponentTransferElement>},
        {GetHash("feFuncR"), &Make<TFeFuncRElement>},
        {GetHash("feFuncG"), &Make<TFeFuncGElement>},
        {GetHash("feFuncB"), &Make<TFeFuncBElement>},
        {GetHash("feFuncA"), &Make<TFeFuncAElement>},
        {GetHash("feComposite"), &Make<TFeCompositeElement>},
        {GetHash("feDiffuseLighting"), &Make<TFeDefuseLightElement>},
        {GetHash("feDropShadow"), &Make<TFeDropShadowElement>},
        {GetHash("feFlood"), &Make<TFeFloodElement>},
        {GetHash("feGaussianBlur"), &Make<TFeGaussElement>},
        {GetHash("feImage"), &Make<TFeImageElement>},
        {GetHash("feMerge"), &Make<TFeMergeElement>},
        {GetHash("feMergeNode"), &Make<TFeMergeNodeElement>},
        {GetHash("feOffset"), &Make<TFeOffsetElement>},
        {GetHash("fePointLight"), &Make<TFePointLightElement>},
        {GetHash("feSpecularLighting"), &Make<TFeSpecLightElement>},
        {GetHash("clipPath"), &Make<TClipPathElement>},
        {GetHash("mask"), &Make<TMaskElement>},
        {GetHash("pattern"), &Make<TPatternElement>},
        {GetHash("stop"), &Make<TGradStopElement>},
    };
    return table;
}

} // namespace

bool IsBasicShape(const TBaseElement *el) {
    return dynamic_cast<const TPathElement *>(el) || dynamic_cast<const TPolyElement *>(el) ||
           dynamic_cast<const TRoundShapeElement *>(el) || dynamic_cast<const TRectElement *>(el);
}

TElementFactory ElementFactory(uint32_t nameHash) {
    const auto &table = ElementTable();
    const auto it = table.find(nameHash);
    return it == table.end() ? &Make<TBaseElement> : it->second;
}

bool IsKnownElement(uint32_t nameHash) {
    static constexpr uint32_t kOthers[] = {
        GetHash("a"),
        GetHash("desc"),
        GetHash("feConvolveMatrix"),
        GetHash("feDisplacementMap"),
        GetHash("feDistantLight"),
        GetHash("feMorphology"),
        GetHash("feSpotLight"),
        GetHash("feTile"),
        GetHash("feTurbulence"),
        GetHash("foreignObject"),
        GetHash("metadata"),
        GetHash("title"),
        GetHash("tref"),
        GetHash("view"),
    };
    return ElementTable().count(nameHash) != 0 ||
           std::find(std::begin(kOthers), std::end(kOthers), nameHash) != std::end(kOthers);
}

// ---------------------------------------------------------------------------
// TSharedDrawData
// ---------------------------------------------------------------------------

namespace {
const std::shared_ptr<TDrawData> &DefaultDrawData() {
    static const std::shared_ptr<TDrawData> state = std::make_shared<TDrawData>();
    return state;
}
} // namespace

TSharedDrawData::TSharedDrawData() : fData(DefaultDrawData()) {}

TDrawData &TSharedDrawData::Edit() {
    // The default is held by its own static and so never counts one.
    if (fData.use_count() != 1)
        fData = std::make_shared<TDrawData>(*fData);
    return *fData;
}

void TSharedDrawData::Set(const TDrawData &value) {
    fData = std::make_shared<TDrawData>(value);
}

void TSharedDrawData::ShareEqual(TSharedDrawData &other) {
    if (fData == other.fData || fData == DefaultDrawData())
        return;
    if (*fData == *other.fData)
        fData = other.fData;
    else if (*fData == *DefaultDrawData())
        fData = DefaultDrawData();
    else
        other.fData = fData;
}

// ---------------------------------------------------------------------------
// TBaseElement
// ---------------------------------------------------------------------------

TBaseElement::TBaseElement(TBaseElement *parent, TSvgXmlEl *svgEl)
    : fParent(parent), fXmlEl(svgEl) {
    elRectWH.Init();
    if (parent)
        fSvgReader = parent->fSvgReader;
}

TBaseElement::~TBaseElement() = default;

uint32_t TBaseElement::NameHash() const {
    return fXmlEl ? fXmlEl->hash : 0;
}

TBaseElement *TBaseElement::GetChild(int index) const {
    if (index < 0 || index >= ChildCount())
        return nullptr;
    return fChilds[size_t(index)].get();
}

bool TBaseElement::LoadChildren() {
    if (!fXmlEl)
        return true;
    // Children with equal states of their own share one (see TSharedDrawData).
    TSharedDrawData previous;
    for (const auto &xmlChild : fXmlEl->childs) {
        auto *svgChild = dynamic_cast<TSvgXmlEl *>(xmlChild.get());
        if (!svgChild || svgChild->hash == 0)
            continue;
        std::unique_ptr<TBaseElement> el = ElementFactory(svgChild->hash)(this, svgChild);
        TBaseElement *child = el.get();
        if (fSvgReader)
            child->fIndex = fSvgReader->fElementCount++;
        fChilds.push_back(std::move(el));
        child->LoadAttributes();
        child->fDrawData.ShareEqual(previous);
        // The content of a basic shape is not part of the drawing.
        if (!svgChild->childs.empty() && !IsBasicShape(child) && !child->LoadChildren())
            return false;
    }
    return true;
}

void TBaseElement::Draw(TPictura &image, const TDrawData &drawDat) {
    // An element the table does not know is not drawn, nor is its content;
    // a link ("a") draws its content like a group.
    if (typeid(*this) == typeid(TBaseElement) && NameHash() != GetHash("a"))
        return;
    DrawChildren(image, drawDat);
}

void TBaseElement::DrawChildren(TPictura &image, const TDrawData &drawDat) {
    // Each child draws under its shape-rendering (its own, else the
    // inherited one): aliased, or the coverage rule of the document.
    struct TRestore {
        TPictura &img;
        TCoverageRule rule;
        ~TRestore() { img.SetCoverageRule(rule); }
    } restore{image, image.CoverageRule()};
    const TCoverageRule documentRule = Drawing().coverageRule;
    for (const auto &child : fChilds)
        if (child->fDrawData->visible && child->fConditionsPass) {
            if (fSvgReader && !fSvgReader->DrawsElement(*this, *child))
                continue;
            if (fSvgReader)
                fSvgReader->CountElementDraw();
            const TShapeRendering sr = child->fDrawData->shapeRendering != srUnset
                                           ? child->fDrawData->shapeRendering
                                           : drawDat.shapeRendering;
            image.SetCoverageRule(sr == srAliased ? crAliased : documentRule);
            // What the chosen element draws through references (use, its
            // children) lies outside its own subtree: inside it all draws.
            const bool chosen = fSvgReader && child.get() == fSvgReader->fDrawOnly;
            if (chosen)
                ++Drawing().drawOnlyDepth;
            struct TLeave {
                TSvgReader *reader;
                ~TLeave() {
                    if (reader)
                        --Drawing().drawOnlyDepth;
                }
            } leave{chosen ? fSvgReader : nullptr};
            child->Draw(image, drawDat);
        }
}

bool TSvgReader::DrawsElement(const TBaseElement &parent, const TBaseElement &child) const {
    if (!fDrawOnly || Drawing().drawOnlyDepth > 0)
        return true;
    // Only the elements that lead to the chosen one are sorted out; what
    // others draw (a mask's content, a marker, a pattern tile) is whole.
    bool onChain = false;
    for (const TBaseElement *e = fDrawOnly->fParent; e && !onChain; e = e->fParent)
        onChain = e == &parent;
    if (!onChain)
        return true;
    for (const TBaseElement *e = fDrawOnly; e; e = e->fParent)
        if (e == &child)
            return true;
    return false;
}

void TBaseElement::LoadAttributes() {
    if (!fXmlEl)
        return;
    const TLoadingScope scope(this);
    // href wins over xlink:href, whichever comes first.
    const bool hasHref = fXmlEl->FindAttribValue(GetHash("href")) != nullptr;
    for (const auto &attrib : fXmlEl->attribs)
        if (!hasHref || attrib.hash != GetHash("xlink:href"))
            LoadAttribute(attrib);
    ApplyTransformOrigin();
    // A transform that flattens the element (scale(0), a matrix without an
    // inverse) leaves nothing to draw, nor of its content. Paint servers keep
    // their own transforms in the matrix and decide for themselves.
    const TMatrixD &m = fDrawData->matrix;
    const double det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    if (!(std::isfinite(det) && det != 0) && !dynamic_cast<TFillElement *>(this))
        fDrawData.Edit().visible = false;
}

TBaseElement *TBaseElement::ResolveRef(std::string_view ref) const {
    if (ref.empty() || !fSvgReader)
        return nullptr;
    // A reference as written ("#id", "url(#id)") names an element only as a
    // fragment; an id kept by ReadUrlId comes without its "#".
    if (ref.front() == '#' || MatchesPrefix(ref.data(), ref.data() + ref.size(), "url(")) {
        const UTF8String id = ReadUrlId(ref);
        return id.empty() ? nullptr : fSvgReader->fIdList.FindElement(id);
    }
    return fSvgReader->fIdList.FindElement(ref);
}

void TBaseElement::SetId(std::string_view value) {
    fId = std::make_unique<UTF8String>(value);
    if (fSvgReader)
        fSvgReader->fIdList.AddOrIgnore(*fId, this);
}

const UTF8String &TBaseElement::Id() const {
    static const UTF8String none;
    return fId ? *fId : none;
}

// ---------------------------------------------------------------------------
// Element classes with nothing but construction rules
// ---------------------------------------------------------------------------

TDefsElement::TDefsElement(TBaseElement *parent, TSvgXmlEl *svgEl) : TBaseElement(parent, svgEl) {
    fDrawData.Edit().visible = false;
}

TStyleElement::TStyleElement(TBaseElement *parent, TSvgXmlEl *svgEl) : TBaseElement(parent, svgEl) {
    fDrawData.Edit().visible = false;
}

TSymbolElement::TSymbolElement(TBaseElement *parent, TSvgXmlEl *svgEl)
    : TShapeElement(parent, svgEl) {
    fDrawData.Edit().visible = false;
}

TClipPathElement::TClipPathElement(TBaseElement *parent, TSvgXmlEl *svgEl)
    : TShapeElement(parent, svgEl) {
    fDrawData.Edit().visible = false;
}

TMaskElement::TMaskElement(TBaseElement *parent, TSvgXmlEl *svgEl) : TShapeElement(parent, svgEl) {
    fDrawData.Edit().visible = false;
}

TFilterElement::TFilterElement(TBaseElement *parent, TSvgXmlEl *svgEl)
    : TBaseElement(parent, svgEl) {
    fDrawData.Edit().visible = false;
    elRectWH.Init();
}

TMarkerElement::TMarkerElement(TBaseElement *parent, TSvgXmlEl *svgEl)
    : TShapeElement(parent, svgEl) {
    fDrawData.Edit().visible = false;
}

TTextElement::TTextElement(TBaseElement *parent, TSvgXmlEl *svgEl) : TShapeElement(parent, svgEl) {
    hasPaths = false;
}

TTextSubElement::TTextSubElement(TBaseElement *parent, TSvgXmlEl *svgEl)
    : TShapeElement(parent, svgEl) {
    hasPaths = false;
}

TTextAreaElement::TTextAreaElement(TBaseElement *parent, TSvgXmlEl *svgEl)
    : TShapeElement(parent, svgEl) {
    hasPaths = false;
}

// ---------------------------------------------------------------------------
// TSvgReader
// ---------------------------------------------------------------------------

TSvgReader::TSvgReader() : fSvgParser(std::make_unique<TSvgParser>()) {}

TSvgReader::~TSvgReader() {
    Clear();
}

void TSvgReader::ResetTree() {
    fFilterImages.clear();
    fRootElement.reset();
    fViewBoxDerived = false;
    fElementCount = 1;
    fIdList.Clear();
    // What this thread kept outside drawings may point into the old tree.
    ForgetWorkOutsideDrawing();
}

TRectD TSvgReader::UserSpaceBounds() const {
    return fRootElement ? fRootElement->fDrawData->bounds : TRectD{};
}

TWorkUse TSvgReader::LastDrawUse() const {
    std::lock_guard<std::mutex> lock(fSharedLock);
    return fLastUse;
}

std::u32string TSvgReader::MissingChars() const {
    std::lock_guard<std::mutex> lock(fSharedLock);
    return fMissingChars;
}

std::vector<std::string> TSvgReader::LimitNotes() const {
    std::lock_guard<std::mutex> lock(fSharedLock);
    return fLimitNotes;
}

void TSvgReader::Clear() {
    // The elements point into the parser's tree: free them first.
    ResetTree();
    fSvgParser->Clear();
    std::lock_guard<std::mutex> lock(fSharedLock);
    fMissingChars.clear();
    fLimitNotes.clear();
}

void TSvgReader::NoteMissingChar(char32_t cp) {
    TSvgReader *top = this;
    while (top->fParentReader)
        top = top->fParentReader;
    std::lock_guard<std::mutex> lock(top->fSharedLock);
    if (top->fMissingChars.size() < kMaxNotedChars &&
        top->fMissingChars.find(cp) == std::u32string::npos)
        top->fMissingChars.push_back(cp);
}

void TSvgReader::NoteLimit(const std::string &limit) {
    TSvgReader *top = this;
    while (top->fParentReader)
        top = top->fParentReader;
    std::lock_guard<std::mutex> lock(top->fSharedLock);
    std::vector<std::string> &notes = top->fLimitNotes;
    if (notes.size() < 8 && std::find(notes.begin(), notes.end(), limit) == notes.end())
        notes.push_back(limit);
}

bool TSvgReader::LoadFromFile(const std::string &filename) {
    Clear();
    return fSvgParser->LoadFromFile(filename) && LoadRoot();
}

bool TSvgReader::LoadFromStream(std::istream &stream) {
    Clear();
    return fSvgParser->LoadFromStream(stream) && LoadRoot();
}

bool TSvgReader::LoadFromString(std::string_view str) {
    Clear();
    return fSvgParser->LoadFromString(str) && LoadRoot();
}

bool TSvgReader::ReBuild() {
    ResetTree();
    return LoadRoot();
}

size_t TSvgReader::PathPointsLeftToRead() {
    const TSvgReader *top = this;
    while (top->fParentReader)
        top = top->fParentReader;
    // One more than the limit lets the count find the limit passed.
    const int64_t left = ScaledLimit(kMaxPathPointsRead) - top->fPathPointsRead.load();
    return left >= 0 ? size_t(left) + 1 : 0;
}

bool TSvgReader::CountPathPointsRead(size_t count) {
    TSvgReader *top = this;
    while (top->fParentReader)
        top = top->fParentReader;
    const int64_t limit = ScaledLimit(kMaxPathPointsRead);
    const int64_t read = top->fPathPointsRead +=
        int64_t(std::min<size_t>(count, size_t(INT64_MAX / 2)));
    if (read <= limit)
        return true;
    Parser().RefuseDocument("too complex: more than " + std::to_string(limit) +
                            " points of path data read");
    return false;
}

namespace {

/// The colour of a CSS `background` or `background-color` of the outermost
/// svg element (from style sheets or its style attribute; the last one
/// written wins), which browsers paint under the picture. Transparent
/// without one.
TColor32 RootBackground(const TXmlEl &root) {
    TColor32 result = 0;
    for (const TSvgAttrib &at : root.attribs) {
        if (!at.fromStyle)
            continue;
        std::string_view value = at.value;
        if (at.hash == CssNameId("background")) {
            // The shorthand: the colour is a word of its last layer.
            int depth = 0;
            size_t layer = 0;
            for (size_t i = 0; i < value.size(); ++i) {
                depth += value[i] == '(' ? 1 : value[i] == ')' ? -1 : 0;
                if (value[i] == ',' && depth == 0)
                    layer = i + 1;
            }
            value.remove_prefix(layer);
            TColor32 color = 0;
            const char *c = value.data();
            const char *end = c + value.size();
            while (SkipBlanks(c, end)) {
                const char *s = c;
                for (depth = 0; c < end && (depth > 0 || static_cast<uint8_t>(*c) > 32); ++c)
                    depth += *c == '(' ? 1 : *c == ')' ? -1 : 0;
                TColor32 word = 0xFF000000;
                if (ParseColorValue(std::string_view(s, size_t(c - s)), word))
                    color = word;
            }
            result = color;
        } else if (at.hash == CssNameId("background-color")) {
            TColor32 color = 0xFF000000;
            if (ParseColorValue(value, color))
                result = color;
        }
    }
    return result == clUnsetColor || result == clCurrentColor ? 0 : result;
}

} // namespace

bool TSvgReader::LoadRoot() {
    fPathPointsRead = 0;
    TSvgXmlEl *tree = fSvgParser->svgTree.get();
    if (!tree || tree->hash != GetHash("svg"))
        return false;
    fRootBackground = RootBackground(*tree);
    fRootElement = std::make_unique<TSvgElement>(nullptr, tree);
    fRootElement->fSvgReader = this;
    fRootElement->fIndex = 0;
    fRootElement->LoadAttributes();
    const bool loaded = fRootElement->LoadChildren();
    // A root without a view box takes its derived one now: drawing never
    // changes the document.
    if (fRootElement->viewboxWH.IsEmpty())
        CalcViewBoxOfRootElement();
    return loaded;
}

void TSvgReader::CalcViewBoxOfRootElement() {
    if (!fRootElement)
        return;
    fViewBoxDerived = true;
    TRectWH &vb = fRootElement->viewboxWH;
    const TValue w = fRootElement->Width(), h = fRootElement->Height();
    if (w.IsValid() || h.IsValid()) {
        vb.Width = w.IsValid() ? w.GetValue(300, 0) : 0;
        vb.Height = h.IsValid() ? h.GetValue(150, 0) : 0;
        return;
    }
    // Neither a size nor a view box: what the document draws is its extent,
    // found in a drawing of its own (without pixels).
    TDrawContext work(this, nullptr);
    TDrawData state = *fRootElement->fDrawData;
    state.matrix = IdentityMat;
    const TRectD content = ElementBBox(*fRootElement, state);
    if (content.Width() > 0 && content.Height() > 0)
        vb = TRectWH{content.Left, content.Top, content.Width(), content.Height()};
}

TPointD TSvgReader::DocumentViewportSize() {
    if (!fRootElement)
        return {0, 0};
    const TRectWH vb = fRootElement->viewboxWH;
    if (fViewBoxDerived || vb.IsEmpty())
        return {vb.Width, vb.Height};
    return RootViewportSize(*fRootElement);
}

TPointD RootViewportSize(const TSvgElement &root) {
    const TRectWH &vb = root.viewboxWH;
    const TValue w = root.Width(), h = root.Height();
    if (vb.IsEmpty())
        return {w.IsValid() ? w.GetValue(300, 0) : 300, h.IsValid() ? h.GetValue(150, 0) : 150};
    // A percentage has nothing to be taken of in a document of its own: it
    // counts as missing, as does a size that is not positive.
    auto length = [](const TValue &v) {
        if (!v.IsValid() || v.unitType == utPercent)
            return 0.0;
        const double d = v.GetValue(1, 0);
        return std::isfinite(d) && d > 0 ? d : 0.0;
    };
    double width = length(w), height = length(h);
    if (width <= 0 && height <= 0)
        return {vb.Width, vb.Height};
    if (width <= 0)
        width = height * vb.Width / vb.Height;
    if (height <= 0)
        height = width * vb.Height / vb.Width;
    return {width, height};
}

TBaseElement *TSvgReader::FindElement(std::string_view idName) const {
    if (!fRootElement)
        return nullptr;
    // Iterative pre-order walk: documents may nest deeply.
    std::vector<TBaseElement *> stack{fRootElement.get()};
    while (!stack.empty()) {
        TBaseElement *el = stack.back();
        stack.pop_back();
        if (el->Id() == idName)
            return el;
        for (auto it = el->fChilds.rbegin(); it != el->fChilds.rend(); ++it)
            stack.push_back(it->get());
    }
    return nullptr;
}

bool TSvgReader::RootDrawable() {
    if (!fRootElement)
        return false;
    // display="none" on the root hides the whole document.
    if (fRootElement->fXmlEl) {
        const UTF8String *display = fRootElement->fXmlEl->FindAttribValue(GetHash("display"));
        if (display && GetHash(TrimmedView(*display)) == GetHash("none"))
            return false;
    }
    // Conditions on the root (systemLanguage, ...) hold for the whole
    // document as they do for any element.
    return fRootElement->fConditionsPass;
}

namespace {

/// Appends to `matrix` the placement of the view box in `area`.
void AppendViewBoxFit(TMatrixD &matrix, const TRectWH &vb, const TRectD &area,
                      const TPreserveAspect &aspect) {
    TViewBoxFit fit = FitViewBox(vb, area, aspect);
    if (std::fabs(fit.sx - 1) < 0.00001)
        fit.sx = 1;
    if (std::fabs(fit.sy - 1) < 0.00001)
        fit.sy = 1;
    MatScale(matrix, fit.sx, fit.sy);
    MatTranslate(matrix, fit.tx + vb.Left * fit.sx, fit.ty + vb.Top * fit.sy);
}

/// Appends the root's own transform to `matrix`, which ends in the image's
/// pixels: the transform moves the root's viewport as a whole, in the
/// viewport's units (its width and height) about its origin, `sx` x `sy`
/// image pixels each.
void AppendRootTransform(TMatrixD &matrix, const TMatrixD &transform, double sx, double sy) {
    if (MatIsIdentity(transform) || !(sx > 0) || !(sy > 0))
        return;
    TMatrixD toViewport = IdentityMat, toImage = IdentityMat;
    toViewport[0][0] = 1 / sx;
    toViewport[1][1] = 1 / sy;
    toImage[0][0] = sx;
    toImage[1][1] = sy;
    matrix = MatMul(MatMul(MatMul(matrix, toViewport), transform), toImage);
}

} // namespace

void TSvgReader::DrawImage(TPictura &img, bool scaleToImage) {
    if (!RootDrawable())
        return;
    // The part of the user space shown: the view box, or the area asked for
    // (SetDrawArea), which then is the viewport too.
    const bool area = !fDrawArea.IsEmpty();
    const TRectWH vb = area ? fDrawArea : fRootElement->viewboxWH;
    // Scaling an empty view box into an image would divide by zero.
    if (scaleToImage && !img.IsEmpty() && vb.IsEmpty())
        return;

    TDrawData state = *fRootElement->fDrawData;
    // The root's transform acts on its viewport as a whole (below); an area
    // of the user space is shown as the transform leaves it.
    const TMatrixD rootTransform = state.matrix;
    if (!area)
        state.matrix = IdentityMat;
    MatTranslate(state.matrix, -vb.Left, -vb.Top);
    const TPointD viewport = area ? TPointD(vb.Width, vb.Height) : DocumentViewportSize();
    // Whatever the rounding, a side of the picture is at least one pixel.
    auto pixels = [](double v) { return v > 0 ? std::max(1, Round(v)) : 0; };
    const TPreserveAspect aspect = area ? TPreserveAspect{} : fRootElement->aspect;
    // Image pixels per unit of the viewport.
    double sx = 1, sy = 1;
    if (!scaleToImage || img.IsEmpty()) {
        img.SetSize(pixels(viewport.X), pixels(viewport.Y));
        AppendViewBoxFit(state.matrix, vb, TRectD(0, 0, viewport.X, viewport.Y), aspect);
    } else if (!fUsePropScale) {
        // The image keeps its size and is the viewport; the view box is
        // placed inside it by the root's preserveAspectRatio.
        AppendViewBoxFit(state.matrix, vb, TRectD(0, 0, img.Width(), img.Height()), aspect);
        sx = img.Width() / viewport.X;
        sy = img.Height() / viewport.Y;
    } else {
        // The viewport is scaled uniformly into the image, which takes its
        // shape; the view box is placed inside the viewport.
        const double s = std::min(img.Width() / viewport.X, img.Height() / viewport.Y);
        img.SetSize(pixels(s * viewport.X), pixels(s * viewport.Y));
        AppendViewBoxFit(state.matrix, vb, TRectD(0, 0, s * viewport.X, s * viewport.Y), aspect);
        sx = sy = s;
    }
    if (!area)
        AppendRootTransform(state.matrix, rootTransform, sx, sy);
    if (fBkgndColor != 0)
        img.Clear(fBkgndColor);
    // The root's CSS background fills the picture, under the drawing, as a
    // browser paints it (not for an area or one element drawn alone).
    if (fRootBackground != 0 && !area && !fDrawOnly)
        FillPaths(img,
                  {TPathD{{0, 0},
                          {double(img.Width()), 0},
                          {double(img.Width()), double(img.Height())},
                          {0, double(img.Height())}}},
                  frNonZero, fRootBackground);
    DrawRoot(img, state);
}

void TSvgReader::DrawDocumentAt(TPictura &img, const TRectD &viewport, const TMatrixD &toDevice) {
    if (!RootDrawable())
        return;
    const TRectWH vb = fRootElement->viewboxWH;
    if (vb.IsEmpty())
        return;
    TDrawData state = *fRootElement->fDrawData;
    state.matrix = IdentityMat;
    MatTranslate(state.matrix, -vb.Left, -vb.Top);
    AppendViewBoxFit(state.matrix, vb, viewport, fRootElement->aspect);
    // The root's transform moves its viewport as a whole.
    AppendRootTransform(state.matrix, fRootElement->fDrawData->matrix, 1, 1);
    state.matrix = MatMul(state.matrix, toDevice);
    if (fRootBackground != 0) {
        // Under the picture, across its viewport.
        TPathD box{{viewport.Left, viewport.Top},
                   {viewport.Right, viewport.Top},
                   {viewport.Right, viewport.Bottom},
                   {viewport.Left, viewport.Bottom}};
        MatApply(toDevice, box);
        FillPaths(img, {box}, frNonZero, fRootBackground);
    }
    DrawRoot(img, state);
}

void TSvgReader::DrawRoot(TPictura &img, const TDrawData &rootState) {
    TDrawData state = rootState;
    state.bounds = fRootElement->viewboxWH.RectD();
    // Everything this drawing works out is kept by it, none of it in the
    // document.
    TDrawContext drawing(this, &img);
    // The update bracket ends with the drawing, also when an element
    // raises; the work it caused is kept as the last drawing's.
    struct TDrawScope {
        TSvgReader &reader;
        TDrawContext &drawing;
        TPictura &target;
        ~TDrawScope() {
            target.EndUpdate();
            if (!drawing.SharesBudget()) {
                std::lock_guard<std::mutex> lock(reader.fSharedLock);
                reader.fLastUse = drawing.Budget().Use();
            }
        }
    };
    img.BeginUpdate();
    TDrawScope scope{*this, drawing, img};
    // Filter images of one element are storage for those of the next.
    TFloatImagePool filterImages;
    // Pictures drawn as images count against the document that draws them.
    if (!drawing.SharesBudget())
        drawing.Budget().Reset(int64_t(img.Width()) * img.Height());
    fRootElement->Draw(img, state);
}

} // namespace vexa
