// Translation of the application's texts: the active language, the four text
// domains and their gettext catalogues, which the program carries inside
// itself as named data ("IDR_TRANS_DE_DEFAULT", ...).
#pragma once

#include <string>
#include <vector>

namespace rastrel {

inline constexpr const char *kDomainDefault = "default";
inline constexpr const char *kDomainDialogs = "dialogs";
inline constexpr const char *kDomainBaselib = "baselib";
inline constexpr const char *kDomainUnits = "units";

/// Returns the text of the current language for an English message text, or
/// the English text itself when there is no translation ("default" domain).
std::string _(const std::string &english);
/// _() for a message that may carry one number ("... on line 12 ..."): when
/// the text itself has no translation, the message with its first number
/// written as "%u" is looked up and the number put back.
std::string TranslateMessage(const std::string &english);

/// The translated text for a count n ("default" domain): the catalogue's
/// form for n, or without a translation `singular` for 1 and `plural` for
/// every other count. The texts are formats; the caller puts n in.
std::string PluralText(const std::string &singular, const std::string &plural, unsigned long n);

/// The translated text of a system error number ("Permission denied",
/// "Is a directory", ...); numbers without a text of ours give the system's.
std::string SystemErrorText(int err);

/// The same lookup in a named domain.
std::string DomainText(const std::string &domain, const std::string &english);

/// Lookup for texts of the toolkit and the utility routines: the resource
/// string domains in the order they were registered, the first translation
/// found winning.
std::string ResourceText(const std::string &english);

/// Registers a domain for resource strings (each domain only once).
void AddResourceDomain(const std::string &domain);
std::vector<std::string> ResourceDomains();

/// Name of the embedded catalogue of a language and domain:
/// "IDR_TRANS_" + language + "_" + domain, in capitals.
std::string CatalogueResourceName(const std::string &language, const std::string &domain);
/// The catalogue file that a resource name stands for:
/// "locale/<language>/LC_MESSAGES/<domain>.mo", in lower case.
std::string CatalogueFileName(const std::string &language, const std::string &domain);

/// Makes catalogue data available under a resource name (the program does
/// this at start for the catalogues linked into it).
void RegisterCatalogueResource(const std::string &resourceName, std::string data);

/// Makes language (a two-letter code, any case; empty = English) the active
/// language and loads its catalogues for the four domains. Returns false when
/// no catalogue exists for it, in which case texts stay English.
bool UseLanguage(const std::string &language);
/// The active language in lower case; empty before UseLanguage.
std::string CurrentLanguage();

/// Forgets the active language, resource domains and registered data.
void ResetTranslation();

} // namespace rastrel
