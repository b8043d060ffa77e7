/*
 * Keeps one translation state for the whole process and looks texts up in it. Catalogue data is
 * first registered under resource names; UseLanguage then picks the data of one language and
 * parses it into the loaded domains, so data registered later takes effect at the next
 * UseLanguage. The lookups take the state's lock shared, return copies and fall back to the
 * English text, while the functions that change the state take the lock exclusively.
 */
#include "app/lang_utils.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "app/mo_catalog.h"
#include "app/text_utils.h"
#include "svg/vexa_svg_reader.h"

namespace rastrel {

namespace {

// Domains is rebuilt at each UseLanguage; Resources and ResourceDomains outlive a switch, so going
// back to an earlier language needs no new registration.
struct TTranslationState {
    std::string Language;
    std::map<std::string, TMoCatalog> Domains; // loaded catalogues of Language
    std::vector<std::string> ResourceDomains;
    std::map<std::string, std::string> Resources;
};

TTranslationState &State() {
    static TTranslationState state;
    return state;
}

// Conversions on several threads translate their log lines while the
// language is fixed; the writers (start-up, a language switch) take the lock
// alone.
std::shared_mutex &StateMutex() {
    static std::shared_mutex m;
    return m;
}

// Caller holds StateMutex.
const std::string *Lookup(const std::string &domain, const std::string &english) {
    // The result is good just while the lock is held, because UseLanguage clears the catalogues;
    // callers copy the text before they release it.
    auto &st = State();
    auto it = st.Domains.find(domain);
    return it == st.Domains.end() ? nullptr : it->second.Find(english);
}

} // namespace

std::string _(const std::string &english) {
    return DomainText(kDomainDefault, english);
}

std::string TranslateMessage(const std::string &english) {
    std::string t = _(english);
    if (t != english)
        return t;
    const size_t first = english.find_first_of("0123456789");
    if (first == std::string::npos)
        return english;
    const size_t last = english.find_first_not_of("0123456789", first);
    const size_t len = (last == std::string::npos ? english.size() : last) - first;
    const std::string number = english.substr(first, len);
    const std::string pattern = std::string(english).replace(first, len, "%u");
    t = _(pattern);
    const size_t at = t.find("%u");
    // A translation that lost its "%u" would drop the number, so the English message is returned
    // instead.
    if (t == pattern || at == std::string::npos)
        return english;
    return t.replace(at, 2, number);
}

// The catalogue chooses the form for n by its own rule; the test for 1 below is just the English
// fallback.
std::string PluralText(const std::string &singular, const std::string &plural, unsigned long n) {
    {
        std::shared_lock lock(StateMutex());
        auto &st = State();
        auto it = st.Domains.find(kDomainDefault);
        if (it != st.Domains.end())
            if (const std::string *t = it->second.FindPlural(singular, n))
                return *t;
    }
    return n == 1 ? singular : plural;
}

std::string SystemErrorText(int err) {
    // Our own English texts (the C library's wording) for the errors a run
    // meets, so that they are translated like every other message.
    static const struct {
        int Code;
        const char *Text;
    } kTexts[] = {
        {EACCES, "Permission denied"},
        {EPERM, "Operation not permitted"},
        {ENOENT, "No such file or directory"},
        {ENOTDIR, "Not a directory"},
        {EISDIR, "Is a directory"},
        {EEXIST, "File exists"},
        {ENOSPC, "No space left on device"},
        {EDQUOT, "Disk quota exceeded"},
        {EROFS, "Read-only file system"},
        {ENAMETOOLONG, "File name too long"},
        {ELOOP, "Too many levels of symbolic links"},
        {EIO, "Input/output error"},
        {EMFILE, "Too many open files"},
        {ENOMEM, "Cannot allocate memory"},
        {EBUSY, "Device or resource busy"},
        {EXDEV, "Invalid cross-device link"},
    };
    // The table holds English and translates at each call, so a language switch needs no
    // rebuilding.
    for (const auto &t : kTexts)
        if (t.Code == err)
            return _(t.Text);
    char buf[256];
    // The GNU form returns the text, which may or may not be in buf.
    return strerror_r(err, buf, sizeof buf);
}

std::string DomainText(const std::string &domain, const std::string &english) {
    std::shared_lock lock(StateMutex());
    const std::string *t = Lookup(domain, english);
    return t ? *t : english;
}

std::string ResourceText(const std::string &english) {
    // One lock covers the whole search. Lookup takes none itself, as a thread must not lock a
    // shared_mutex it already holds.
    std::shared_lock lock(StateMutex());
    for (const auto &d : State().ResourceDomains) {
        if (const std::string *t = Lookup(d, english))
            return *t;
    }
    return english;
}

void AddResourceDomain(const std::string &domain) {
    std::unique_lock lock(StateMutex());
    auto &v = State().ResourceDomains;
    // The comparison is exact, so names that differ in letter case count as two domains.
    if (std::find(v.begin(), v.end(), domain) == v.end())
        v.push_back(domain);
}

std::vector<std::string> ResourceDomains() {
    std::shared_lock lock(StateMutex());
    return State().ResourceDomains;
}

std::string CatalogueResourceName(const std::string &language, const std::string &domain) {
    // Capitals throughout, because RegisterCatalogueResource stores its keys that way and
    // UseLanguage searches with this name.
    return UpperAscii("IDR_TRANS_" + language + "_" + domain);
}

std::string CatalogueFileName(const std::string &language, const std::string &domain) {
    // Just the two arguments are lowered; LC_MESSAGES keeps its capitals, which matters where file
    // names are case-sensitive.
    return "locale/" + LowerAscii(language) + "/LC_MESSAGES/" + LowerAscii(domain) + ".mo";
}

void RegisterCatalogueResource(const std::string &resourceName, std::string data) {
    std::unique_lock lock(StateMutex());
    // Registering a name again replaces its data, but a catalogue already loaded from the old data
    // stays in use.
    State().Resources[UpperAscii(resourceName)] = std::move(data);
}

bool UseLanguage(const std::string &language) {
    std::unique_lock lock(StateMutex());
    auto &st = State();
    // The language becomes the active one even if no catalogue is found and the result is false.
    st.Language = LowerAscii(language);
    // SVG "systemLanguage" conditions follow the interface language.
    vexa::SetSvgUserLanguage(st.Language);
    // Without this, a domain that the new language lacks would go on showing texts of the previous
    // one.
    st.Domains.clear();
    bool any = false;
    for (const char *domain : {kDomainDefault, kDomainDialogs, kDomainBaselib, kDomainUnits}) {
        auto it = st.Resources.find(CatalogueResourceName(st.Language, domain));
        if (it == st.Resources.end())
            continue;
        TMoCatalog cat;
        // A damaged catalogue still contributes the entries read before the damage.
        (void)cat.Load(it->second);
        // One domain with at least one entry makes the result true; data that yields no entries
        // does not count.
        if (cat.Count() > 0)
            any = true;
        st.Domains[domain] = std::move(cat);
    }
    return any;
}

std::string CurrentLanguage() {
    std::shared_lock lock(StateMutex());
    return State().Language;
}

void ResetTranslation() {
    std::unique_lock lock(StateMutex());
    // The registered data goes as well, so catalogues must be registered again before UseLanguage
    // can find them.
    State() = TTranslationState{};
    vexa::SetSvgUserLanguage({});
}

} // namespace rastrel
