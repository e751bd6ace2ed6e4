// Catalogue generator: reads the string catalogue data (one schema per area, one file per
// language), refuses bad texts, and writes the typed C++ families and their QML wrappers.
//
//   l10n_gen generate --root DIR --family NAME --out DIR [--toolkit DIR] [--glossary DIR]
//   l10n_gen check    --root DIR [--toolkit DIR] [--glossary DIR]
//   l10n_gen dispatch --root DIR [--root DIR…] --out FILE [--toolkit DIR] [--glossary DIR]
//   l10n_gen english-only --root DIR      (names the areas flagged "englishOnly")
//
// Every mode also takes --config NAME=VALUE (repeatable): a template's {@NAME} becomes VALUE at
// generation time, for texts that carry one configured value in every language.

#include "l10n_text.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

const std::vector<std::string> kAllLanguages{"ar", "ckb", "da", "de", "en", "es", "fa",
                                             "fi", "it",  "ku", "nb", "pt", "sv", "ur"};
const std::vector<std::string> kFormNames{"zero", "one", "two", "few", "many", "other"};

// Names that cannot be a C++ member, a QML property or a JavaScript identifier as they stand.
const std::set<std::string> kReserved{
    // C++ keywords and alternative tokens
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break",
    "case", "catch", "char", "char8_t", "char16_t", "char32_t", "class", "compl", "concept",
    "const", "consteval", "constexpr", "constinit", "const_cast", "continue", "co_await",
    "co_return", "co_yield", "decltype", "default", "delete", "do", "double", "dynamic_cast",
    "else", "enum", "explicit", "export", "extern", "false", "float", "for", "friend", "goto", "if",
    "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "not_eq", "nullptr",
    "operator", "or", "or_eq", "private", "protected", "public", "register", "reinterpret_cast",
    "requires", "return", "short", "signed", "sizeof", "static", "static_assert", "static_cast",
    "struct", "switch", "template", "this", "thread_local", "throw", "true", "try", "typedef",
    "typeid", "typename", "union", "unsigned", "using", "virtual", "void", "volatile", "wchar_t",
    "while", "xor", "xor_eq", "final", "override",
    // JavaScript reserved words
    "await", "debugger", "extends", "finally", "function", "implements", "import", "in",
    "instanceof", "interface", "let", "null", "package", "super", "typeof", "var", "with", "yield",
    "arguments", "eval", "undefined", "NaN", "Infinity",
    // QObject members, Qt macros and the catalogue's own members
    "objectName", "setObjectName", "objectNameChanged", "parent", "setParent", "children",
    "deleteLater", "destroyed", "metaObject", "staticMetaObject", "property", "setProperty",
    "connect", "disconnect", "event", "eventFilter", "thread", "moveToThread", "blockSignals",
    "signalsBlocked", "installEventFilter", "removeEventFilter", "findChild", "findChildren",
    "inherits", "isWidgetType", "isWindowType", "isQuickItemType", "killTimer", "startTimer",
    "dumpObjectInfo", "dumpObjectTree", "dynamicPropertyNames", "sender", "senderSignalIndex",
    "receivers", "isSignalConnected", "tr", "timerEvent", "childEvent", "customEvent",
    "connectNotify", "disconnectNotify", "bindableObjectName", "d_ptr", "emit", "signals", "slots",
    "foreach", "localeName", "of", "entry", "toString", "valueOf", "hasOwnProperty"};

std::string safeName(const std::string& n) {
    return kReserved.count(n) ? n + "_" : n;
}

std::string capitalized(std::string s) {
    if (!s.empty())
        s[0] = char(std::toupper(static_cast<unsigned char>(s[0])));
    return s;
}

bool isIdentifier(const std::string& s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_'))
        return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Writes only when the content changes, so that unchanged outputs are not recompiled.
void writeIfChanged(const fs::path& p, const std::string& content) {
    if (fs::exists(p) && readFile(p) == content)
        return;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + p.string());
}

struct Diagnostics {
    std::vector<std::string> errors;
    std::vector<std::string> warnings;

    void error(const fs::path& file, const std::string& key, const std::string& lang,
               const std::string& rule, const std::string& detail) {
        errors.push_back(format(file, key, lang, rule, detail));
    }
    void warn(const fs::path& file, const std::string& key, const std::string& lang,
              const std::string& rule, const std::string& detail) {
        warnings.push_back(format(file, key, lang, rule, detail));
    }
    static std::string format(const fs::path& file, const std::string& key, const std::string& lang,
                              const std::string& rule, const std::string& detail) {
        std::string s = file.string() + ":";
        if (!key.empty())
            s += " key \"" + key + "\"";
        if (!lang.empty())
            s += (key.empty() ? " " : ", ") + std::string("language \"") + lang + "\"";
        return s + ": [" + rule + "] " + detail;
    }
};

struct ArgDef {
    std::string name;
    std::string type; // text, int, decimal
};

struct KeyDef {
    std::string key;
    std::string kind; // text, args, plural
    std::vector<ArgDef> args;
    std::string count;
    json forms; // language -> list of forms, "*" for the rest
    json flags = json::object();
    fs::path schema;
    // The area is written in English only: the other languages get the English text.
    bool englishOnly = false;

    std::vector<std::string> formsFor(const std::string& lang) const {
        if (kind != "plural")
            return {"other"};
        const json& f = forms.contains(lang) ? forms[lang] : forms.value("*", json::array());
        std::vector<std::string> out;
        for (const auto& x : f)
            if (x.is_string())
                out.push_back(x.get<std::string>());
        return out;
    }
    int argIndex(const std::string& n) const {
        for (size_t i = 0; i < args.size(); ++i)
            if (args[i].name == n)
                return int(i);
        return -1;
    }
};

struct Piece {
    bool isArg = false;
    std::string text; // literal UTF-8
    int arg = -1;
};

struct Template {
    std::vector<Piece> pieces;
    std::vector<int> order() const {
        std::vector<int> o;
        for (const auto& p : pieces)
            if (p.isArg)
                o.push_back(p.arg);
        return o;
    }
};

// form name -> text
using Value = std::map<std::string, std::string>;

struct Family {
    std::string name;
    std::string type;
    std::vector<std::string> languages = kAllLanguages;
    std::string accessor; // namespace of the context accessor, empty for none
    bool delegate = true;
    fs::path dir;
    std::vector<KeyDef> keys;
    std::vector<std::string> areas;
    std::vector<std::string> englishOnlyAreas;
    std::map<std::string, std::map<std::string, Value>> texts;    // lang -> key -> forms
    std::map<std::string, std::map<std::string, fs::path>> files; // lang -> key -> file
};

// ---------------------------------------------------------------------------------------------
// Loading

bool loadJson(const fs::path& p, json& out, Diagnostics& d) {
    try {
        // A key written twice would silently keep only its last text.
        std::vector<std::set<std::string>> seen;
        std::vector<std::string> duplicates;
        const json::parser_callback_t cb = [&](int, json::parse_event_t event, json& parsed) {
            if (event == json::parse_event_t::object_start)
                seen.emplace_back();
            else if (event == json::parse_event_t::object_end && !seen.empty())
                seen.pop_back();
            else if (event == json::parse_event_t::key && !seen.empty() &&
                     !seen.back().insert(parsed.get<std::string>()).second)
                duplicates.push_back(parsed.get<std::string>());
            return true;
        };
        out = json::parse(readFile(p), cb);
        for (const auto& k : duplicates)
            d.error(p, k, p.stem().string(), "duplicate-key", "the key is written twice");
        return duplicates.empty();
    } catch (const std::exception& e) {
        d.error(p, "", "", "json", e.what());
        return false;
    }
}

// Raw invisible characters make review blind; they must be written as \u escapes.
void checkRawBytes(const fs::path& p, const std::string& bytes, Diagnostics& d) {
    std::u32string cps;
    if (!l10ntext::decodeUtf8(bytes, cps)) {
        d.error(p, "", "", "utf8", "the file is not valid UTF-8");
        return;
    }
    int line = 1;
    std::string lineKey;
    size_t lineStart = 0;
    for (size_t i = 0; i < cps.size(); ++i) {
        const char32_t c = cps[i];
        if (c == U'\n') {
            ++line;
            lineStart = i + 1;
            continue;
        }
        if (l10ntext::isFormatChar(c) || c == 0x00A0 || c == 0x202F) {
            // The key is the first quoted string on the line.
            std::string key;
            size_t q = cps.find(U'"', lineStart);
            if (q != std::u32string::npos && q < i) {
                size_t e = cps.find(U'"', q + 1);
                if (e != std::u32string::npos)
                    key = l10ntext::encodeUtf8(cps.substr(q + 1, e - q - 1));
            }
            d.error(p, key, p.stem().string(), "raw-invisible",
                    "line " + std::to_string(line) + ": raw " + l10ntext::codePointName(c) +
                        "; write it as a \\u escape");
        }
    }
}

bool loadFamily(const fs::path& dir, Family& fam, Diagnostics& d) {
    fam.dir = dir;
    fam.name = dir.filename().string();
    fam.type = capitalized(fam.name) + "L10n";
    const fs::path config = dir / "family.json";
    if (fs::exists(config)) {
        json c;
        if (!loadJson(config, c, d))
            return false;
        if (c.contains("languages")) {
            fam.languages.clear();
            for (const auto& l : c["languages"])
                fam.languages.push_back(l.get<std::string>());
        }
        fam.accessor = c.value("accessor", std::string());
        fam.delegate = c.value("delegate", true);
    }
    std::vector<fs::path> areaDirs;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_directory())
            areaDirs.push_back(e.path());
    std::sort(areaDirs.begin(), areaDirs.end());
    std::map<std::string, fs::path> keyAreas;
    for (const fs::path& area : areaDirs) {
        fam.areas.push_back(area.filename().string());
        const fs::path schemaPath = area / "schema.json";
        if (!fs::exists(schemaPath)) {
            d.error(schemaPath, "", "", "missing-file", "the area has no schema");
            continue;
        }
        checkRawBytes(schemaPath, readFile(schemaPath), d);
        json schema;
        if (!loadJson(schemaPath, schema, d))
            continue;
        if (!schema.contains("keys") || !schema["keys"].is_array()) {
            d.error(schemaPath, "", "", "schema", "a schema holds a \"keys\" list");
            continue;
        }
        bool englishOnly = false;
        if (schema.contains("englishOnly")) {
            if (!schema["englishOnly"].is_boolean())
                d.error(schemaPath, "", "", "schema", "\"englishOnly\" is true or false");
            else
                englishOnly = schema["englishOnly"].get<bool>();
        }
        if (englishOnly && !contains(fam.languages, "en")) {
            d.error(schemaPath, "", "", "english-only",
                    "the area is English only but the family has no English");
            englishOnly = false;
        }
        if (englishOnly)
            fam.englishOnlyAreas.push_back(fam.name + "/" + area.filename().string());
        // Only English is read, so English alone needs plural forms.
        const std::vector<std::string> areaLanguages =
            englishOnly ? std::vector<std::string>{"en"} : fam.languages;
        std::vector<std::string> areaKeys;
        for (const auto& k : schema["keys"]) {
            KeyDef def;
            def.schema = schemaPath;
            def.key = k.value("key", std::string());
            def.kind = k.value("kind", std::string("text"));
            def.englishOnly = englishOnly;
            if (!isIdentifier(def.key)) {
                d.error(schemaPath, def.key, "", "schema", "a key is an identifier");
                continue;
            }
            if (def.kind != "text" && def.kind != "args" && def.kind != "plural") {
                d.error(schemaPath, def.key, "", "schema", "unknown kind \"" + def.kind + "\"");
                continue;
            }
            for (const auto& a : k.value("args", json::array())) {
                ArgDef ad{a.value("name", std::string()), a.value("type", std::string("text"))};
                if (!isIdentifier(ad.name) ||
                    (ad.type != "text" && ad.type != "int" && ad.type != "decimal")) {
                    d.error(schemaPath, def.key, "", "schema",
                            "bad argument \"" + ad.name + "\" of type \"" + ad.type + "\"");
                    continue;
                }
                if (def.argIndex(ad.name) >= 0)
                    d.error(schemaPath, def.key, "", "schema",
                            "argument \"" + ad.name + "\" twice");
                def.args.push_back(ad);
            }
            if (def.kind == "text" && !def.args.empty())
                d.error(schemaPath, def.key, "", "schema", "a text key has no arguments");
            if (def.kind == "args" && def.args.empty())
                d.error(schemaPath, def.key, "", "schema", "an args key has arguments");
            if (def.kind == "plural") {
                def.count = k.value("count", std::string());
                const int ci = def.argIndex(def.count);
                if (ci < 0 || def.args[size_t(ci)].type != "int")
                    d.error(schemaPath, def.key, "", "schema",
                            "a plural names an int argument as its count");
                def.forms = k.value("forms", json::object());
                if (!def.forms.contains("*"))
                    for (const auto& l : areaLanguages)
                        if (!def.forms.contains(l))
                            d.error(schemaPath, def.key, l, "schema", "no forms for the language");
            }
            def.flags = k.value("flags", json::object());
            if (keyAreas.count(def.key)) {
                d.error(schemaPath, def.key, "", "duplicate-key",
                        "also declared in " + keyAreas[def.key].string());
                continue;
            }
            keyAreas[def.key] = schemaPath;
            areaKeys.push_back(def.key);
            fam.keys.push_back(def);
        }
        // Language files of the area.
        std::set<std::string> seen;
        for (const auto& e : fs::directory_iterator(area)) {
            const std::string fn = e.path().filename().string();
            if (fn == "schema.json")
                continue;
            const std::string lang = e.path().stem().string();
            if (e.path().extension() != ".json" || !contains(fam.languages, lang)) {
                d.error(e.path(), "", "", "unknown-file", "not a language file of the family");
                continue;
            }
            // A flagged area is translated into every language at once, never in part.
            if (englishOnly && lang != "en") {
                d.error(e.path(), "", lang, "english-only",
                        "the area is flagged englishOnly, so it holds only en.json; add every "
                        "translation at once and drop the flag");
                continue;
            }
            seen.insert(lang);
        }
        for (const auto& lang : areaLanguages) {
            const fs::path lp = area / (lang + ".json");
            if (!seen.count(lang)) {
                d.error(lp, "", lang, "missing-file", "the language file is missing");
                continue;
            }
            const std::string bytes = readFile(lp);
            checkRawBytes(lp, bytes, d);
            json data;
            if (!loadJson(lp, data, d))
                continue;
            if (!data.is_object()) {
                d.error(lp, "", lang, "json", "a language file is an object");
                continue;
            }
            std::vector<std::string> present;
            for (auto it = data.begin(); it != data.end(); ++it) {
                const std::string key = it.key();
                present.push_back(key);
                if (!contains(areaKeys, key)) {
                    d.error(lp, key, lang, "extra-key", "the schema has no such key");
                    continue;
                }
                const KeyDef& def = *std::find_if(fam.keys.begin(), fam.keys.end(),
                                                  [&](const KeyDef& k) { return k.key == key; });
                Value v;
                if (def.kind == "plural") {
                    if (!it.value().is_object()) {
                        d.error(lp, key, lang, "value", "a plural is an object of forms");
                        continue;
                    }
                    for (auto f = it.value().begin(); f != it.value().end(); ++f) {
                        if (!contains(kFormNames, f.key()) || !f.value().is_string()) {
                            d.error(lp, key, lang, "plural-forms",
                                    "unknown form \"" + f.key() + "\"");
                            continue;
                        }
                        v[f.key()] = f.value().get<std::string>();
                    }
                } else {
                    if (!it.value().is_string()) {
                        d.error(lp, key, lang, "value", "a text is a string");
                        continue;
                    }
                    v["other"] = it.value().get<std::string>();
                }
                fam.texts[lang][key] = v;
                fam.files[lang][key] = lp;
            }
            for (const auto& k : areaKeys)
                if (!contains(present, k))
                    d.error(lp, k, lang, "missing-key", "the key has no text");
            // Order: the keys that are present must follow the schema.
            std::vector<std::string> expected;
            for (const auto& k : areaKeys)
                if (contains(present, k))
                    expected.push_back(k);
            std::vector<std::string> actual;
            for (const auto& k : present)
                if (contains(areaKeys, k))
                    actual.push_back(k);
            if (expected == actual)
                continue;
            for (size_t i = 0; i < actual.size(); ++i)
                if (actual[i] != expected[i]) {
                    d.error(lp, actual[i], lang, "key-order",
                            "keys follow the schema order; expected \"" + expected[i] + "\" here");
                    break;
                }
        }
        if (englishOnly && fam.texts.count("en"))
            for (const auto& lang : fam.languages)
                for (const auto& k : areaKeys)
                    if (lang != "en" && fam.texts["en"].count(k)) {
                        fam.texts[lang][k] = fam.texts["en"][k];
                        fam.files[lang][k] = fam.files["en"][k];
                    }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Templates

// The values of --config, by name.
std::map<std::string, std::string>& configValues() {
    static std::map<std::string, std::string> values;
    return values;
}

bool parseTemplate(const std::string& text, const KeyDef& def, Template& out, std::string& err) {
    std::string lit;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '}') {
            err = "stray-brace";
            return false;
        }
        if (c != '{') {
            lit += c;
            continue;
        }
        const size_t close = text.find('}', i + 1);
        const std::string name =
            close == std::string::npos ? std::string() : text.substr(i + 1, close - i - 1);
        if (name.size() > 1 && name[0] == '@' && isIdentifier(name.substr(1))) {
            const auto value = configValues().find(name.substr(1));
            if (value == configValues().end()) {
                err = "unknown-config:" + name.substr(1);
                return false;
            }
            lit += value->second;
            i = close;
            continue;
        }
        if (!isIdentifier(name)) {
            err = "stray-brace";
            return false;
        }
        const int idx = def.argIndex(name);
        if (idx < 0) {
            err = "unknown-placeholder:" + name;
            return false;
        }
        if (!lit.empty())
            out.pieces.push_back({false, lit, -1});
        lit.clear();
        out.pieces.push_back({true, {}, idx});
        i = close;
    }
    if (!lit.empty())
        out.pieces.push_back({false, lit, -1});
    return true;
}

// ---------------------------------------------------------------------------------------------
// Glossaries: one file per language, <lang>.json, a list of {en, use, avoid: [...]}.

struct Avoided {
    std::string variant; // as written, for the message
    std::u32string folded;
    bool anyBefore = false; // a leading "*": may stand at the end of a longer word
    bool anyAfter = false;  // a trailing "*": may begin a longer word
    std::string use;
    std::string en;
};

using Glossary = std::map<std::string, std::vector<Avoided>>; // language -> variants

void loadGlossaries(const fs::path& dir, Glossary& out, Diagnostics& d) {
    if (!fs::is_directory(dir)) {
        d.error(dir, "", "", "glossary", "no such glossary folder");
        return;
    }
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir))
        files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& p : files) {
        const std::string lang = p.stem().string();
        if (p.extension() != ".json" || !contains(kAllLanguages, lang)) {
            d.error(p, "", "", "glossary", "not a glossary of one of the languages");
            continue;
        }
        json g;
        if (!loadJson(p, g, d))
            continue;
        if (!g.is_array()) {
            d.error(p, "", lang, "glossary", "a glossary is a list of entries");
            continue;
        }
        auto& list = out[lang];
        for (const auto& e : g) {
            const bool shaped = e.is_object() && e.contains("en") && e["en"].is_string() &&
                                e.contains("use") && e["use"].is_string() &&
                                e.value("avoid", json::array()).is_array();
            if (!shaped) {
                d.error(p, "", lang, "glossary",
                        "an entry is {\"en\": text, \"use\": text, \"avoid\": [texts]}: " +
                            e.dump());
                continue;
            }
            const std::string en = e["en"].get<std::string>();
            for (const auto& v : e.value("avoid", json::array())) {
                std::string raw = v.is_string() ? v.get<std::string>() : std::string();
                Avoided a{raw, {}, false, false, e["use"].get<std::string>(), en};
                if (!raw.empty() && raw.front() == '*') {
                    a.anyBefore = true;
                    raw.erase(0, 1);
                }
                if (!raw.empty() && raw.back() == '*') {
                    a.anyAfter = true;
                    raw.pop_back();
                }
                std::u32string cps;
                if (raw.empty() || !l10ntext::decodeUtf8(raw, cps) || !l10ntext::isNfc(raw) ||
                    l10ntext::isSpace(cps.front()) || l10ntext::isSpace(cps.back())) {
                    d.error(p, "", lang, "glossary",
                            "the avoid variant " + v.dump() + " of \"" + en +
                                "\" is not a trimmed NFC text");
                    continue;
                }
                a.folded = l10ntext::foldCase(cps);
                list.push_back(std::move(a));
            }
        }
    }
}

// The first variant the literal text uses, matched without regard to case and, unless the
// variant says otherwise with "*", as whole words.
const Avoided* avoidedIn(const std::string& literal, const std::vector<Avoided>& variants) {
    std::u32string cps;
    l10ntext::decodeUtf8(literal, cps);
    const std::u32string t = l10ntext::foldCase(cps);
    for (const Avoided& a : variants)
        for (size_t at = t.find(a.folded); at != std::u32string::npos;
             at = t.find(a.folded, at + 1)) {
            const size_t end = at + a.folded.size();
            const bool before = a.anyBefore || at == 0 || !l10ntext::isWordChar(t[at - 1]);
            const bool after = a.anyAfter || end == t.size() || !l10ntext::isWordChar(t[end]);
            if (before && after)
                return &a;
        }
    return nullptr;
}

struct Checked {
    // lang -> key -> form -> template
    std::map<std::string, std::map<std::string, std::map<std::string, Template>>> templates;
};

// ---------------------------------------------------------------------------------------------
// Lints

std::string formsText(const std::vector<std::string>& forms) {
    std::string s;
    for (const auto& f : forms)
        s += (s.empty() ? "" : ", ") + f;
    return "[" + s + "]";
}

void lintFamily(const Family& fam, const Family* toolkit, const Glossary& glossary, Diagnostics& d,
                Checked& out) {
    const bool hasEn = contains(fam.languages, "en");
    for (const KeyDef& def : fam.keys) {
        const fs::path& sp = def.schema;
        // An English-only key is linted in English; the other languages carry that same text.
        const std::vector<std::string> languages =
            def.englishOnly ? std::vector<std::string>{"en"} : fam.languages;
        // Plural form sets of the schema.
        if (def.kind == "plural") {
            for (const auto& lang : languages) {
                const auto forms = def.formsFor(lang);
                if (!contains(forms, "other"))
                    d.error(sp, def.key, lang, "plural-other", "every plural has an other form");
                for (const auto& f : forms) {
                    if (!contains(kFormNames, f))
                        d.error(sp, def.key, lang, "schema", "unknown form \"" + f + "\"");
                    if (lang != "ar" && (f == "two" || f == "few" || f == "many"))
                        d.error(sp, def.key, lang, "plural-arabic-only",
                                "the form \"" + f + "\" is for Arabic only");
                }
            }
            std::vector<std::string> withZero, withoutZero;
            for (const auto& lang : languages) {
                if (lang == "ar")
                    continue;
                (contains(def.formsFor(lang), "zero") ? withZero : withoutZero).push_back(lang);
            }
            if (!withZero.empty() && !withoutZero.empty())
                d.error(sp, def.key, withoutZero.front(), "plural-zero",
                        "a zero form in one language other than Arabic needs one in all of them");
        }
        for (const auto& lang : languages) {
            auto tl = fam.texts.find(lang);
            if (tl == fam.texts.end() || !tl->second.count(def.key))
                continue;
            const Value& v = tl->second.at(def.key);
            const fs::path& lp = fam.files.at(lang).at(def.key);
            const auto forms = def.formsFor(lang);
            if (def.kind == "plural") {
                std::vector<std::string> supplied;
                for (const auto& f : kFormNames)
                    if (v.count(f))
                        supplied.push_back(f);
                std::vector<std::string> wanted;
                for (const auto& f : kFormNames)
                    if (contains(forms, f))
                        wanted.push_back(f);
                if (!v.count("other"))
                    d.error(lp, def.key, lang, "plural-other", "the other form is missing");
                else if (supplied != wanted)
                    d.error(lp, def.key, lang, "plural-forms",
                            "forms " + formsText(supplied) + " where the schema gives " +
                                formsText(wanted));
            }
            for (const auto& [form, text] : v) {
                const std::string where = def.kind == "plural" ? " (" + form + ")" : "";
                Template t;
                std::string err;
                if (!parseTemplate(text, def, t, err)) {
                    if (err.rfind("unknown-placeholder:", 0) == 0)
                        d.error(lp, def.key, lang, "unknown-placeholder",
                                "{" + err.substr(20) + "} is not an argument" + where);
                    else if (err.rfind("unknown-config:", 0) == 0)
                        d.error(lp, def.key, lang, "unknown-config",
                                "{@" + err.substr(15) + "} has no --config value" + where);
                    else
                        d.error(lp, def.key, lang, "stray-brace",
                                "a brace that is not a placeholder" + where);
                    continue;
                }
                // Argument counts.
                for (size_t a = 0; a < def.args.size(); ++a) {
                    const auto order = t.order();
                    const auto n = std::count(order.begin(), order.end(), int(a));
                    const bool isCount = def.kind == "plural" && def.args[a].name == def.count;
                    if (isCount) {
                        const bool mayDrop = form == "zero" || form == "one" || form == "two" ||
                                             def.flags.value("countSelectsFormOnly", false);
                        if (n > 1)
                            d.error(lp, def.key, lang, "argument-repeated",
                                    "{" + def.count + "} appears " + std::to_string(n) + " times" +
                                        where);
                        else if (n == 0 && !mayDrop)
                            d.error(lp, def.key, lang, "argument-missing",
                                    "the count {" + def.count + "} is missing" + where);
                        continue;
                    }
                    if (n == 0)
                        d.error(lp, def.key, lang, "argument-missing",
                                "{" + def.args[a].name + "} is missing" + where);
                    else if (n > 1)
                        d.error(lp, def.key, lang, "argument-repeated",
                                "{" + def.args[a].name + "} appears " + std::to_string(n) +
                                    " times" + where);
                }
                out.templates[lang][def.key][form] = t;
                // Terms the language's glossary rules out. Placeholders split the literals.
                if (auto g = glossary.find(lang); g != glossary.end())
                    for (const Piece& piece : t.pieces)
                        if (!piece.isArg)
                            if (const Avoided* a = avoidedIn(piece.text, g->second)) {
                                d.error(lp, def.key, lang, "glossary-avoid",
                                        "\"" + a->variant +
                                            "\" is to be avoided; the glossary "
                                            "gives \"" +
                                            a->use + "\" for \"" + a->en + "\"" + where);
                                break;
                            }
                // Characters.
                std::u32string cps;
                l10ntext::decodeUtf8(text, cps);
                const auto lrm = def.flags.value("lrmBeforeAt", json::array());
                bool lrmLang = false;
                for (const auto& l : lrm)
                    lrmLang = lrmLang || l == lang;
                const bool sameEverywhere = def.flags.value("sameInAllLanguages", false);
                for (size_t i = 0; i < cps.size(); ++i) {
                    const char32_t c = cps[i];
                    if ((c >= 0x2066 && c <= 0x2069) || c == 0x200F)
                        d.error(lp, def.key, lang, "direction-mark",
                                l10ntext::codePointName(c) + " never stands in a catalogue text" +
                                    where);
                    if (c == 0x200E && !(lrmLang && i + 1 < cps.size() && cps[i + 1] == U'@'))
                        d.error(lp, def.key, lang, "lrm",
                                "U+200E stands only right before \"@\" in keys flagged "
                                "lrmBeforeAt" +
                                    where);
                    if (c == 0x200C && lang != "fa" && lang != "ckb" && lang != "ur")
                        d.error(lp, def.key, lang, "zwnj",
                                "U+200C belongs to fa, ckb and ur texts only" + where);
                    if ((c >= 0x0660 && c <= 0x0669) || (c >= 0x06F0 && c <= 0x06F9))
                        d.error(lp, def.key, lang, "native-digits",
                                "counts and numbers in texts are ASCII digits" + where);
                    // A text the same in every language (an endonym such as "العربية") keeps
                    // its own letters.
                    if ((lang == "fa" || lang == "ckb" || lang == "ur") && !sameEverywhere &&
                        (c == 0x064A || c == 0x0643))
                        d.error(lp, def.key, lang, "letters",
                                l10ntext::codePointName(c) + " where " +
                                    (c == 0x064A ? "U+06CC" : "U+06A9") + " belongs" + where);
                    if (lang == "ar" && (c == 0x06CC || c == 0x06A9))
                        d.error(lp, def.key, lang, "letters",
                                l10ntext::codePointName(c) + " in an Arabic text" + where);
                }
                if (lrmLang && def.kind != "plural" && text.find("\u200e@") == std::string::npos)
                    d.error(lp, def.key, lang, "lrm", "the text needs U+200E right before \"@\"");
                if (text.find("...") != std::string::npos)
                    d.error(lp, def.key, lang, "ascii-ellipsis",
                            "\"...\" where the one character \"\u2026\" belongs" + where);
                if (!cps.empty() &&
                    (l10ntext::isSpace(cps.front()) || l10ntext::isSpace(cps.back())))
                    d.error(lp, def.key, lang, "edge-space",
                            "the text begins or ends with white space" + where);
                if (cps.empty())
                    d.error(lp, def.key, lang, "empty", "the text is empty" + where);
                if (!l10ntext::isNfc(text))
                    d.error(lp, def.key, lang, "nfc", "the text is not in NFC" + where);
                if (lang == "fa") {
                    std::string why;
                    if (l10ntext::persianSpacingSuspect(cps, why))
                        d.warn(lp, def.key, lang, "fa-spacing", why + where);
                }
            }
        }
        // Product name.
        if (hasEn && fam.texts.count("en") && fam.texts.at("en").count(def.key)) {
            bool named = false;
            for (const auto& [f, t] : fam.texts.at("en").at(def.key))
                named = named || t.find("Varnok") != std::string::npos;
            if (named)
                for (const auto& lang : languages) {
                    auto tl = fam.texts.find(lang);
                    if (tl == fam.texts.end() || !tl->second.count(def.key))
                        continue;
                    for (const auto& [f, t] : tl->second.at(def.key))
                        if (t.find("Varnok") == std::string::npos)
                            d.error(fam.files.at(lang).at(def.key), def.key, lang, "product-name",
                                    "\"Varnok\" stands in Latin letters in every "
                                    "language");
                }
        }
        // Flags.
        for (auto fl = def.flags.begin(); fl != def.flags.end(); ++fl) {
            const std::string flag = fl.key();
            const json& arg = fl.value();
            try {
                auto eachText = [&](auto fn) {
                    for (const auto& lang : languages) {
                        auto tl = fam.texts.find(lang);
                        if (tl == fam.texts.end() || !tl->second.count(def.key))
                            continue;
                        for (const auto& [form, text] : tl->second.at(def.key))
                            fn(lang, form, text, fam.files.at(lang).at(def.key));
                    }
                };
                if (flag == "sameInAllLanguages") {
                    const Value* first = nullptr;
                    std::string firstLang;
                    for (const auto& lang : languages) {
                        auto tl = fam.texts.find(lang);
                        if (tl == fam.texts.end() || !tl->second.count(def.key))
                            continue;
                        const Value& v = tl->second.at(def.key);
                        if (!first) {
                            first = &v;
                            firstLang = lang;
                        } else if (v != *first) {
                            d.error(fam.files.at(lang).at(def.key), def.key, lang,
                                    "sameInAllLanguages",
                                    "differs from the " + firstLang + " text");
                        }
                    }
                } else if (flag == "equals") {
                    const std::string other = arg.value("key", std::string());
                    const auto except = arg.value("except", json::array());
                    for (const auto& lang : languages) {
                        if (std::find(except.begin(), except.end(), lang) != except.end())
                            continue;
                        auto tl = fam.texts.find(lang);
                        if (tl == fam.texts.end() || !tl->second.count(def.key))
                            continue;
                        if (!tl->second.count(other))
                            d.error(sp, def.key, lang, "equals", "no key \"" + other + "\"");
                        else if (tl->second.at(other) != tl->second.at(def.key))
                            d.error(fam.files.at(lang).at(def.key), def.key, lang, "equals",
                                    "differs from \"" + other + "\"");
                    }
                } else if (flag == "toolkit") {
                    const std::string word = arg.value("word", std::string());
                    const auto own = arg.value("ownIn", json::array());
                    for (const auto& lang : languages) {
                        if (std::find(own.begin(), own.end(), lang) != own.end())
                            continue;
                        auto tl = fam.texts.find(lang);
                        if (tl == fam.texts.end() || !tl->second.count(def.key))
                            continue;
                        const Value* tv = nullptr;
                        if (toolkit && toolkit->texts.count(lang) &&
                            toolkit->texts.at(lang).count(word))
                            tv = &toolkit->texts.at(lang).at(word);
                        if (!tv)
                            d.error(fam.files.at(lang).at(def.key), def.key, lang, "toolkit",
                                    "the toolkit table has no \"" + word + "\" in this language");
                        else if (*tv != tl->second.at(def.key))
                            d.error(fam.files.at(lang).at(def.key), def.key, lang, "toolkit",
                                    "differs from the toolkit's \"" + word + "\"");
                    }
                } else if (flag == "lrmBeforeAt" || flag == "countSelectsFormOnly") {
                    // Checked with the characters and the arguments.
                } else if (flag == "lineBreaks") {
                    const long want = arg.get<long>();
                    eachText([&](const std::string& lang, const std::string& form,
                                 const std::string& text, const fs::path& lp) {
                        const long n = std::count(text.begin(), text.end(), '\n');
                        if (n != want)
                            d.error(lp, def.key, lang, "lineBreaks",
                                    std::to_string(n) + " line breaks (" + form + "), " +
                                        std::to_string(want) + " wanted");
                    });
                } else if (flag == "splitsInto") {
                    const long want = arg.get<long>();
                    eachText([&](const std::string& lang, const std::string& form,
                                 const std::string& text, const fs::path& lp) {
                        long parts = 0;
                        bool bad = false;
                        size_t start = 0;
                        while (true) {
                            const size_t sp2 = text.find(' ', start);
                            const std::string part = text.substr(start, sp2 - start);
                            bad = bad || part.empty();
                            ++parts;
                            if (sp2 == std::string::npos)
                                break;
                            start = sp2 + 1;
                        }
                        if (bad || parts != want)
                            d.error(lp, def.key, lang, "splitsInto",
                                    "splits on single spaces into " + std::to_string(parts) +
                                        (bad ? " parts, some empty (" : " parts (") + form + "), " +
                                        std::to_string(want) + " wanted");
                    });
                } else if (flag == "endsWith") {
                    const std::string end = arg.get<std::string>();
                    eachText([&](const std::string& lang, const std::string& form,
                                 const std::string& text, const fs::path& lp) {
                        if (text.size() < end.size() ||
                            text.compare(text.size() - end.size(), end.size(), end) != 0)
                            d.error(lp, def.key, lang, "endsWith",
                                    "does not end with \"" + end + "\" (" + form + ")");
                    });
                } else if (flag == "position") {
                    for (auto pa = arg.begin(); pa != arg.end(); ++pa) {
                        const int idx = def.argIndex(pa.key());
                        if (idx < 0) {
                            d.error(sp, def.key, "", "position",
                                    "no argument \"" + pa.key() + "\"");
                            continue;
                        }
                        for (auto where = pa.value().begin(); where != pa.value().end(); ++where) {
                            for (const auto& l : where.value()) {
                                const std::string lang = l.get<std::string>();
                                if (!out.templates.count(lang) ||
                                    !out.templates.at(lang).count(def.key))
                                    continue;
                                for (const auto& [form, t] : out.templates.at(lang).at(def.key)) {
                                    // Where the placeholder stands: first, inside or last.
                                    size_t at = t.pieces.size();
                                    for (size_t i = 0; i < t.pieces.size(); ++i)
                                        if (t.pieces[i].isArg && t.pieces[i].arg == idx)
                                            at = i;
                                    if (at == t.pieces.size())
                                        continue;
                                    bool lastOk = true;
                                    for (size_t i = at + 1; i < t.pieces.size(); ++i)
                                        lastOk = lastOk && !t.pieces[i].isArg &&
                                                 l10ntext::onlyPunctuationOrSpace(t.pieces[i].text);
                                    const bool first = at == 0;
                                    const std::string is =
                                        first ? "first" : (lastOk ? "last" : "inside");
                                    const bool ok = (where.key() == "first" && first) ||
                                                    (where.key() == "last" && lastOk) ||
                                                    (where.key() == "inside" && !first && !lastOk);
                                    if (!ok)
                                        d.error(fam.files.at(lang).at(def.key), def.key, lang,
                                                "position",
                                                "{" + pa.key() + "} stands " + is + ", " +
                                                    where.key() + " wanted (" + form + ")");
                                }
                            }
                        }
                    }
                } else {
                    d.error(sp, def.key, "", "schema", "unknown flag \"" + flag + "\"");
                }
            } catch (const json::exception& e) {
                d.error(sp, def.key, "", "schema",
                        "bad value of flag \"" + flag + "\": " + e.what());
            }
        }
        if (def.englishOnly && out.templates.count("en") && out.templates["en"].count(def.key))
            for (const auto& lang : fam.languages)
                if (lang != "en")
                    out.templates[lang][def.key] = out.templates["en"][def.key];
    }
}

// ---------------------------------------------------------------------------------------------
// Output

std::string header(const Family& fam) {
    return "// Generated by l10n_gen from the " + fam.name + " catalogue data; do not edit.\n";
}

std::string cppParams(const KeyDef& def) {
    std::string s;
    for (const auto& a : def.args) {
        if (!s.empty())
            s += ", ";
        s += (a.type == "text" ? "const QString& " : "int ") + safeName(a.name);
    }
    return s;
}

std::string cppArgNames(const KeyDef& def) {
    std::string s;
    for (const auto& a : def.args) {
        if (!s.empty())
            s += ", ";
        s += safeName(a.name);
    }
    return s;
}

// A plural key's twin that adds its text to a line being built: countsLabel -> appendCountsLabel.
std::string appendName(const KeyDef& def) {
    return "append" + capitalized(def.key);
}

std::string appendParams(const KeyDef& def) {
    return "QString& out, " + cppParams(def);
}

std::string functionPrefix(const Family& fam) {
    return fam.name + "L10n";
}

std::string familyHeader(const Family& fam) {
    std::ostringstream o;
    const std::string& T = fam.type;
    o << header(fam) << "#pragma once\n\n#include \"l10n/catalogue.h\"\n\n#include <memory>\n\n";
    o << "class " << T << " : public L10nCatalogue {\npublic:\n";
    o << "    ~" << T << "() override;\n";
    o << "    static constexpr const char* typeName = \"" << T << "\";\n";
    o << "    // The catalogue that the scope above the context holds, or null.\n";
    o << "    static const " << T << "* of(const BuildContext& ctx);\n";
    std::string area;
    for (const auto& def : fam.keys) {
        const std::string a = def.schema.parent_path().filename().string();
        if (a != area) {
            o << "\n    // " << a << "\n";
            area = a;
        }
        o << "    QString " << safeName(def.key) << "(" << cppParams(def) << ") const;\n";
        if (def.kind == "plural")
            o << "    void " << appendName(def) << "(" << appendParams(def) << ") const;\n";
    }
    o << "\nprotected:\n    " << T << "(QString localeName, const l10n::Table* table);\n};\n\n";
    for (const auto& lang : fam.languages)
        o << "class " << T << capitalized(lang) << " final : public " << T << " {\npublic:\n    "
          << T << capitalized(lang) << "();\n};\n";
    o << "\n// A new catalogue for the locale's language; throws UnsupportedLocaleError "
         "otherwise.\n";
    o << "std::unique_ptr<" << T << "> lookup" << T << "(const Locale& locale);\n";
    if (fam.delegate)
        o << "const LocalizationDelegate& " << functionPrefix(fam) << "Delegate();\n";
    if (!fam.accessor.empty())
        o << "\nnamespace " << fam.accessor << " {\n// The scope's catalogue, else English.\nconst "
          << T << "& " << functionPrefix(fam) << "(const BuildContext& ctx);\n} // namespace "
          << fam.accessor << "\n";
    return o.str();
}

// The exported name of one language's table, unique across families.
std::string tableName(const Family& fam, const std::string& lang) {
    return fam.name + "_" + lang;
}

std::string familySource(const Family& fam) {
    std::ostringstream o;
    const std::string& T = fam.type;
    const std::string base = "l10n/" + fam.name + "/" + fam.name + "_l10n";
    o << header(fam) << "#include \"" << base << ".h\"\n\n#include \"" << base << "_qml.h\"\n\n";
    o << "#include <array>\n\n";
    o << T << "::" << T << "(QString localeName, const l10n::Table* table)\n    : L10nCatalogue("
      << "std::move(localeName), table) {}\n\n";
    o << T << "::~" << T << "() = default;\n\n";
    o << "namespace l10n::tables {\n";
    for (const auto& lang : kAllLanguages)
        if (contains(fam.languages, lang))
            o << "extern const Table " << tableName(fam, lang) << ";\n";
    o << "} // namespace l10n::tables\n\n";
    for (const auto& lang : kAllLanguages)
        if (contains(fam.languages, lang))
            o << T << capitalized(lang) << "::" << T << capitalized(lang) << "()\n    : " << T
              << "(QStringLiteral(\"" << lang << "\"), &l10n::tables::" << tableName(fam, lang)
              << ") {}\n\n";
    o << "const " << T << "* " << T
      << "::of(const BuildContext& ctx) {\n    return static_cast<const " << T
      << "*>(l10n::resourceOf(ctx, typeName));\n}\n";
    for (size_t i = 0; i < fam.keys.size(); ++i) {
        const KeyDef& def = fam.keys[i];
        o << "\nQString " << T << "::" << safeName(def.key) << "(" << cppParams(def)
          << ") const {\n";
        if (def.args.empty()) {
            o << "    return l10n::renderText(entry(" << i << "), {}, localeName());\n";
        } else {
            o << "    const std::array<l10n::Arg, " << def.args.size() << "> args{"
              << cppArgNames(def) << "};\n";
            if (def.kind == "plural")
                o << "    return l10n::renderPlural(entry(" << i << "), " << safeName(def.count)
                  << ", args, localeName());\n";
            else
                o << "    return l10n::renderText(entry(" << i << "), args, localeName());\n";
        }
        o << "}\n";
        if (def.kind == "plural")
            o << "\nvoid " << T << "::" << appendName(def) << "(" << appendParams(def)
              << ") const {\n    const std::array<l10n::Arg, " << def.args.size() << "> args{"
              << cppArgNames(def) << "};\n    l10n::appendPlural(out, entry(" << i << "), "
              << safeName(def.count) << ", args, localeName());\n}\n";
    }
    o << "\nstd::unique_ptr<" << T << "> lookup" << T << "(const Locale& locale) {\n";
    o << "    const QString code = canonicalLanguage(locale.language);\n";
    for (const auto& lang : kAllLanguages)
        if (contains(fam.languages, lang))
            o << "    if (code == u\"" << lang << "\")\n        return std::make_unique<" << T
              << capitalized(lang) << ">();\n";
    o << "    throw UnsupportedLocaleError(" << T << "::typeName, locale);\n}\n";
    if (fam.delegate) {
        o << "\nnamespace {\n\nclass " << T << "Delegate final : public LocalizationDelegate {\n"
          << "public:\n"
          << "    QByteArrayView resourceType() const override { return " << T << "::typeName; }\n"
          << "    bool isSupported(const Locale& locale) const override {\n"
          << "        return isSupportedLocale(locale);\n    }\n"
          << "    std::unique_ptr<L10nResource> load(const Locale& locale) const override {\n"
          << "        return lookup" << T << "(locale);\n    }\n"
          << "    bool shouldReload(const LocalizationDelegate&) const override { return false; }\n"
          << "    QString qmlName() const override { return QStringLiteral(\"" << fam.name
          << "\"); }\n"
          << "    QObject* wrapForQml(const L10nResource& r, QObject* parent) const override {\n"
          << "        return new " << T << "Qml(lookup" << T << "(Locale(static_cast<const " << T
          << "&>(r).localeName())), parent);\n    }\n};\n\n} // namespace\n\n";
        o << "const LocalizationDelegate& " << functionPrefix(fam) << "Delegate() {\n"
          << "    static const " << T << "Delegate delegate;\n    return delegate;\n}\n";
    }
    if (!fam.accessor.empty())
        o << "\nconst " << T << "& " << fam.accessor << "::" << functionPrefix(fam)
          << "(const BuildContext& ctx) {\n    if (const " << T << "* c = " << T
          << "::of(ctx))\n        return *c;\n    static const " << T
          << "En english;\n    return english;\n}\n";
    return o.str();
}

std::string cppLiteral(const std::string& utf8, size_t& units) {
    std::u32string cps;
    l10ntext::decodeUtf8(utf8, cps);
    std::string s = "u\"";
    units = 0;
    char buf[16];
    for (char32_t c : cps) {
        units += c > 0xFFFF ? 2 : 1;
        if (c == '\\' || c == '"') {
            s += '\\';
            s += char(c);
        } else if (c == '\n') {
            s += "\\n";
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(buf, sizeof buf, "\\%03o", unsigned(c));
            s += buf;
        } else if (c < 0x80) {
            s += char(c);
        } else if (c <= 0xFFFF) {
            std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(c));
            s += buf;
        } else {
            std::snprintf(buf, sizeof buf, "\\U%08x", unsigned(c));
            s += buf;
        }
    }
    return s + "\"";
}

std::string languageSource(const Family& fam, const std::string& lang, const Checked& ck) {
    std::ostringstream o;
    const std::string& T = fam.type;
    // Only the table's shape: the language's class and its constructor live in the family source.
    o << header(fam) << "#include \"l10n/catalogue_table.h\"\n\n";
    o << "namespace {\n\nusing l10n::SegmentKind;\n\n";
    std::ostringstream entries;
    int lit = 0;
    for (size_t i = 0; i < fam.keys.size(); ++i) {
        const KeyDef& def = fam.keys[i];
        const auto& forms = ck.templates.at(lang).at(def.key);
        unsigned mask = 0;
        std::vector<std::string> formNames;
        for (size_t f = 0; f < kFormNames.size(); ++f)
            if (forms.count(kFormNames[f])) {
                mask |= 1u << f;
                formNames.push_back(kFormNames[f]);
            }
        for (size_t f = 0; f < formNames.size(); ++f) {
            const Template& t = forms.at(formNames[f]);
            std::vector<std::string> segs;
            for (const Piece& p : t.pieces) {
                if (p.isArg) {
                    const bool dec = def.args[size_t(p.arg)].type == "decimal";
                    segs.push_back(std::string("{SegmentKind::") + (dec ? "Decimal" : "Argument") +
                                   ", " + std::to_string(p.arg) + ", 0, nullptr}");
                } else {
                    size_t units = 0;
                    const std::string l = cppLiteral(p.text, units);
                    o << "constexpr char16_t s" << lit << "[] = " << l << ";\n";
                    segs.push_back("{SegmentKind::Literal, 0, " + std::to_string(units) + ", s" +
                                   std::to_string(lit) + "}");
                    ++lit;
                }
            }
            if (segs.empty()) {
                o << "constexpr char16_t s" << lit << "[] = u\"\";\n";
                segs.push_back("{SegmentKind::Literal, 0, 0, s" + std::to_string(lit) + "}");
                ++lit;
            }
            o << "constexpr l10n::Segment g" << i << "_" << f << "[] = {";
            for (size_t s = 0; s < segs.size(); ++s)
                o << (s ? ", " : "") << segs[s];
            o << "};\n";
        }
        o << "constexpr l10n::Form f" << i << "[] = {";
        for (size_t f = 0; f < formNames.size(); ++f) {
            const Template& t = forms.at(formNames[f]);
            const size_t n = std::max<size_t>(1, t.pieces.size());
            o << (f ? ", " : "") << "{g" << i << "_" << f << ", " << n << "}";
        }
        o << "};\n";
        entries << "    {" << mask << ", f" << i << "},\n";
    }
    if (!fam.keys.empty())
        o << "\nconstexpr l10n::Entry entries[] = {\n" << entries.str() << "};\n";
    o << "\n} // namespace\n\n";
    const std::string name = tableName(fam, lang);
    o << "namespace l10n::tables {\nextern const Table " << name << ";\nconst Table " << name
      << (fam.keys.empty() ? std::string("{nullptr, 0}")
                           : "{entries, " + std::to_string(fam.keys.size()) + "}")
      << ";\n} // namespace l10n::tables\n";
    return o.str();
}

std::string qmlHeader(const Family& fam) {
    std::ostringstream o;
    const std::string& T = fam.type;
    o << header(fam)
      << "#pragma once\n\n#include <QObject>\n#include <QString>\n#include <memory>\n\n";
    o << "class " << T << ";\n\n";
    o << "// QML's view of one " << T << ": texts as constant properties, the rest as calls.\n";
    o << "class " << T << "Qml : public QObject {\n    Q_OBJECT\n";
    o << "    Q_PROPERTY(QString localeName READ localeName CONSTANT)\n";
    for (const auto& def : fam.keys)
        if (def.args.empty())
            o << "    Q_PROPERTY(QString " << safeName(def.key) << " READ " << safeName(def.key)
              << " CONSTANT)\n";
    o << "\npublic:\n    explicit " << T << "Qml(std::unique_ptr<" << T
      << "> catalogue, QObject* parent = nullptr);\n    ~" << T << "Qml() override;\n";
    o << "    QString localeName() const;\n";
    for (const auto& def : fam.keys) {
        if (def.args.empty())
            o << "    QString " << safeName(def.key) << "() const;\n";
        else
            o << "    Q_INVOKABLE QString " << safeName(def.key) << "(" << cppParams(def)
              << ") const;\n";
    }
    o << "\nprivate:\n    std::unique_ptr<" << T << "> catalogue_;\n};\n";
    return o.str();
}

std::string qmlSource(const Family& fam) {
    std::ostringstream o;
    const std::string& T = fam.type;
    const std::string base = "l10n/" + fam.name + "/" + fam.name + "_l10n";
    o << header(fam) << "#include \"" << base << "_qml.h\"\n\n#include \"" << base << ".h\"\n\n";
    o << T << "Qml::" << T << "Qml(std::unique_ptr<" << T
      << "> catalogue, QObject* parent)\n    : QObject(parent)\n    , "
         "catalogue_(std::move(catalogue)) {}\n\n";
    o << T << "Qml::~" << T << "Qml() = default;\n\n";
    o << "QString " << T << "Qml::localeName() const {\n    return catalogue_->localeName();\n}\n";
    for (const auto& def : fam.keys)
        o << "\nQString " << T << "Qml::" << safeName(def.key) << "(" << cppParams(def)
          << ") const {\n    return catalogue_->" << safeName(def.key) << "(" << cppArgNames(def)
          << ");\n}\n";
    return o.str();
}

std::string dispatchSource(const std::vector<Family>& fams, const std::vector<Checked>& cks) {
    // Plain constant arrays and one small function per key: a table of this size built from
    // nested initializer lists costs the compiler minutes.
    std::ostringstream o, table;
    o << "// Generated by l10n_gen for the tests: every key of every family by name.\n";
    o << "#include \"l10n_dispatch.h\"\n\n";
    for (const auto& fam : fams)
        o << "#include \"l10n/" << fam.name << "/" << fam.name << "_l10n.h\"\n";
    o << "\nnamespace l10n_dispatch {\n\nnamespace {\n\n";
    std::map<std::vector<int>, std::string> orders;
    auto orderName = [&](const std::vector<int>& ord) {
        auto it = orders.find(ord);
        if (it != orders.end())
            return it->second;
        std::string name = "order" + std::to_string(orders.size());
        o << "constexpr int " << name << "[] = {";
        for (size_t k = 0; k < ord.size(); ++k)
            o << (k ? ", " : "") << ord[k];
        o << "};\n";
        orders[ord] = name;
        return name;
    };
    size_t n = 0;
    for (size_t fi = 0; fi < fams.size(); ++fi) {
        const Family& fam = fams[fi];
        for (const auto& def : fam.keys) {
            const std::string id = std::to_string(n++);
            o << "constexpr ArgInfo args" << id << "[] = {";
            for (size_t a = 0; a < def.args.size(); ++a)
                o << (a ? ", " : "") << "{\"" << def.args[a].name << "\", \"" << def.args[a].type
                  << "\"}";
            if (def.args.empty())
                o << "{\"\", \"\"}";
            o << "};\n";
            std::vector<std::string> langEntries;
            for (const auto& lang : fam.languages) {
                std::vector<std::string> formEntries;
                for (const auto& [form, t] : cks[fi].templates.at(lang).at(def.key)) {
                    const auto ord = t.order();
                    const std::string on = ord.empty() ? "nullptr" : orderName(ord);
                    formEntries.push_back("{\"" + form + "\", " + on + ", " +
                                          std::to_string(ord.size()) + "}");
                }
                o << "constexpr FormOrder forms" << id << "_" << lang << "[] = {";
                for (size_t f = 0; f < formEntries.size(); ++f)
                    o << (f ? ", " : "") << formEntries[f];
                o << "};\n";
                langEntries.push_back("{\"" + lang + "\", forms" + id + "_" + lang + ", " +
                                      std::to_string(formEntries.size()) + "}");
            }
            o << "constexpr LanguageForms langs" << id << "[] = {";
            for (size_t l = 0; l < langEntries.size(); ++l)
                o << (l ? ", " : "") << langEntries[l];
            o << "};\n";
            o << "QString call" << id << "(const Locale& l, const QVariantList& a) {\n"
              << "    (void)a;\n    return lookup" << fam.type << "(l)->" << safeName(def.key)
              << "(";
            for (size_t a = 0; a < def.args.size(); ++a)
                o << (a ? ", " : "") << "a.value(" << a << ")."
                  << (def.args[a].type == "text" ? "toString()" : "toInt()");
            o << ");\n}\n";
            table << "    {\"" << fam.name << "\", \"" << def.key << "\", \"" << def.kind
                  << "\", args" << id << ", " << def.args.size() << ", " << def.argIndex(def.count)
                  << ", langs" << id << ", " << fam.languages.size() << ", &call" << id << "},\n";
        }
    }
    o << "\nconst KeyInfo kTable[] = {\n" << table.str();
    if (n == 0)
        o << "    {\"\", \"\", \"\", nullptr, 0, -1, nullptr, 0, nullptr},\n";
    o << "};\n\n} // namespace\n\n";
    o << "std::span<const KeyInfo> keyTable() {\n    return {kTable, " << n << "};\n}\n\n";
    o << "QString dispatch(const QString& family, const QString& lang, const QString& key,\n"
      << "                 const QVariantList& args) {\n"
      << "    for (const KeyInfo& k : keyTable())\n"
      << "        if (family == QLatin1String(k.family) && key == QLatin1String(k.key))\n"
      << "            return k.call(Locale(lang), args);\n"
      << "    throw std::invalid_argument(\"no such key\");\n}\n\n} // namespace l10n_dispatch\n";
    return o.str();
}

// ---------------------------------------------------------------------------------------------

struct Options {
    std::string mode;
    std::vector<fs::path> roots;
    std::string family;
    fs::path out;
    fs::path toolkit;
    fs::path glossary;
};

int usage() {
    std::cerr << "usage: l10n_gen generate|check|dispatch|english-only --root DIR [--family NAME] "
                 "[--out PATH] [--toolkit DIR] [--glossary DIR] [--config NAME=VALUE]\n";
    return 2;
}

std::vector<fs::path> familyDirs(const fs::path& root) {
    std::vector<fs::path> dirs;
    for (const auto& e : fs::directory_iterator(root))
        if (e.is_directory())
            dirs.push_back(e.path());
    std::sort(dirs.begin(), dirs.end());
    return dirs;
}

// Areas still waiting for their translations, named on every build so that none is forgotten.
void reportEnglishOnly(const std::vector<std::string>& areas) {
    if (areas.empty())
        return;
    std::string list;
    for (const auto& a : areas)
        list += (list.empty() ? "" : ", ") + a;
    std::cerr << "l10n warning: English only, the other languages show the English text: " << list
              << "\n";
}

// Reads only the schemas: cheap enough to run on every build.
std::vector<std::string> englishOnlyAreas(const std::vector<fs::path>& roots) {
    std::vector<std::string> out;
    for (const auto& root : roots)
        for (const auto& fam : familyDirs(root)) {
            std::vector<fs::path> areas;
            for (const auto& e : fs::directory_iterator(fam))
                if (e.is_directory())
                    areas.push_back(e.path());
            std::sort(areas.begin(), areas.end());
            for (const auto& area : areas) {
                const fs::path sp = area / "schema.json";
                if (!fs::exists(sp))
                    continue;
                const json schema = json::parse(readFile(sp), nullptr, false);
                if (schema.is_object() && schema.contains("englishOnly") &&
                    schema["englishOnly"] == true)
                    out.push_back(fam.filename().string() + "/" + area.filename().string());
            }
        }
    return out;
}

bool report(const Diagnostics& d) {
    for (const auto& w : d.warnings)
        std::cerr << "l10n warning: " << w << "\n";
    for (const auto& e : d.errors)
        std::cerr << "l10n error: " << e << "\n";
    return d.errors.empty();
}

} // namespace

int main(int argc, char** argv) {
    Options opt;
    if (argc < 2)
        return usage();
    opt.mode = argv[1];
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--root")
            opt.roots.emplace_back(argv[i + 1]);
        else if (a == "--family")
            opt.family = argv[i + 1];
        else if (a == "--out")
            opt.out = argv[i + 1];
        else if (a == "--toolkit")
            opt.toolkit = argv[i + 1];
        else if (a == "--glossary")
            opt.glossary = argv[i + 1];
        else if (a == "--config") {
            const std::string setting = argv[i + 1];
            const size_t eq = setting.find('=');
            if (eq == std::string::npos || !isIdentifier(setting.substr(0, eq)))
                return usage();
            configValues()[setting.substr(0, eq)] = setting.substr(eq + 1);
        } else
            return usage();
    }
    if (opt.roots.empty() || (opt.mode != "check" && opt.mode != "english-only" && opt.out.empty()))
        return usage();
    try {
        if (opt.mode == "english-only") {
            reportEnglishOnly(englishOnlyAreas(opt.roots));
            return 0;
        }
        Diagnostics d;
        Family toolkit;
        bool haveToolkit = false;
        if (!opt.toolkit.empty()) {
            loadFamily(opt.toolkit, toolkit, d);
            haveToolkit = true;
        }
        std::vector<Family> fams;
        for (const auto& root : opt.roots)
            for (const auto& dir : familyDirs(root)) {
                if (opt.mode == "generate" && dir.filename() != opt.family)
                    continue;
                if (haveToolkit && fs::equivalent(dir, opt.toolkit)) {
                    fams.push_back(toolkit);
                    continue;
                }
                Family f;
                loadFamily(dir, f, d);
                fams.push_back(std::move(f));
            }
        if (opt.mode == "generate" && fams.size() != 1) {
            std::cerr << "l10n error: no family \"" << opt.family << "\"\n";
            return 1;
        }
        Glossary glossary;
        if (!opt.glossary.empty())
            loadGlossaries(opt.glossary, glossary, d);
        std::vector<Checked> checked(fams.size());
        for (size_t i = 0; i < fams.size(); ++i)
            lintFamily(fams[i], haveToolkit ? &toolkit : nullptr, glossary, d, checked[i]);
        std::vector<std::string> flagged;
        for (const auto& f : fams)
            flagged.insert(flagged.end(), f.englishOnlyAreas.begin(), f.englishOnlyAreas.end());
        reportEnglishOnly(flagged);
        if (!report(d))
            return 1;
        if (opt.mode == "check")
            return 0;
        if (opt.mode == "dispatch") {
            writeIfChanged(opt.out, dispatchSource(fams, checked));
            return 0;
        }
        const Family& fam = fams.front();
        const fs::path dir = opt.out / "l10n" / fam.name;
        const std::string base = fam.name + "_l10n";
        writeIfChanged(dir / (base + ".h"), familyHeader(fam));
        writeIfChanged(dir / (base + ".cpp"), familySource(fam));
        writeIfChanged(dir / (base + "_qml.h"), qmlHeader(fam));
        writeIfChanged(dir / (base + "_qml.cpp"), qmlSource(fam));
        for (const auto& lang : fam.languages)
            writeIfChanged(dir / (base + "_" + lang + ".cpp"),
                           languageSource(fam, lang, checked.front()));
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "l10n error: " << e.what() << "\n";
        return 1;
    }
}
