/*
 * Builds the values a fresh set of settings starts with: the language-model providers, the
 * dictation modes, the correction dictionary, the reader's lexicon and the global keys.
 * default_settings() calls the other builders and joins their results; the small helpers in the
 * unnamed namespace turn rows of literals into records. Nothing here is shared or cached, so each
 * call returns a new copy that the caller may change freely. The ids given here are also used
 * outside these tables, so they are data as much as code.
 */
#include "records/settings.h"

namespace qorv {
namespace {

// The arguments run key, ctrl, shift, alt, and the three bools stand side by side, so a swap
// compiles without a word. For example, binding(77, true, false, true) is key 77 with ctrl and
// alt, without shift.
Binding binding(std::uint32_t key, bool ctrl, bool shift, bool alt) {
    Binding b;
    b.ctrl = ctrl;
    b.shift = shift;
    b.alt = alt;
    b.key = key;
    return b;
}

// Only the instruction is taken by value and moved, because it is the one long text. The first
// four arguments are all const char*, so their order (id, name, description, verb) is not checked
// by the compiler.
Mode mode(const char* id, const char* name, const char* description, const char* verb, Binding key,
          bool ai, std::string instruction) {
    Mode m;
    m.id = id;
    m.name = name;
    m.description = description;
    m.verb = verb;
    m.binding = key;
    m.ai = ai;
    m.instruction = std::move(instruction);
    return m;
}

// The record is filled by position, so this line depends on the order in which Provider declares
// its members; the closing {} leaves the last one value-initialized. The kind arrives as a
// string_view, which does not convert to std::string implicitly, hence the explicit construction.
Provider provider(const char* id, const char* name, std::string_view kind, const char* base_url,
                  bool local, bool needs_key) {
    return Provider{id, name, std::string(kind), base_url, local, needs_key, {}};
}

}  // namespace

// The last two flags of each row are local and needs_key. In this table they are exact opposites:
// the two local providers need no key and the four remote ones do. The id doubles as the account
// name in the credential store, so renaming one would leave a key saved under the old id unfound.
// Only the "claude" row uses kKindAnthropic; the others share the OpenAI kind.
std::vector<Provider> builtin_providers() {
    return {
        // The built-in server's address is put in per request.
        provider("builtin", "Wbudowany (w aplikacji)", kKindOpenAi, "", true, false),
        provider("local", "Lokalnie (Ollama / LM Studio)", kKindOpenAi, "http://localhost:11434/v1",
                 true, false),
        provider("gemini", "Google Gemini", kKindOpenAi,
                 "https://generativelanguage.googleapis.com/v1beta/openai", false, true),
        provider("claude", "Claude", kKindAnthropic, "https://api.anthropic.com/v1", false, true),
        provider("openrouter", "OpenRouter", kKindOpenAi, "https://openrouter.ai/api/v1", false,
                 true),
        provider("custom", "Własny (zgodny z OpenAI)", kKindOpenAi, "", false, true),
    };
}

// Only "raw" has ai switched off; the other three carry an instruction for the model. Each of
// these ends by asking for the result alone, since the provider's answer is what gets pasted and
// an added remark would land in the user's text. The four bindings differ from one another, and a
// new mode should keep that. The instructions are adjacent literals joined without a separator, so
// the blank at the end of a line is what keeps two words apart.
std::vector<Mode> builtin_modes() {
    return {
        mode("raw", "Surowy",
             "Dokładnie to, co powiedziałeś, plus poprawki ze słownika. Bez AI, najszybciej.",
             "Piszę…", binding(32, true, false, false), false, ""),
        mode("polish", "Lekki szlif",
             "Usuwa „yyy”, poprawia odmianę i przecinki. Nie zmienia sensu ani stylu.",
             "Poprawiam…", binding(32, true, true, false), true,
             "Popraw ten podyktowany tekst po polsku: usuń wtrącenia typu „yyy”, „eee”, "
             "powtórzenia i falstarty, popraw odmianę, interpunkcję i wielkie litery. Nie "
             "zmieniaj sensu, stylu ani słownictwa, nie dodawaj nic od siebie. Nazwy własne i "
             "angielskie terminy zostaw bez zmian. Zwróć tylko poprawiony tekst."),
        mode("mail", "Mail do klienta",
             "Mówisz byle jak, dostajesz uprzejmy, konkretny mail z podpisem.", "Piszę maila…",
             binding(77, true, false, true), true,
             "Zamień dyktowanie w krótki, uprzejmy mail do klienta po polsku. Pisz prostymi "
             "zdaniami, bez lania wody i bez myślników. Zachowaj wszystkie konkrety: daty, "
             "kwoty, nazwy. Zacznij od „Dzień dobry,”. Podpisz się: Anna, QORV Agency. Zwróć "
             "tylko treść maila."),
        mode("prompt", "Prompt dla AI",
             "Luźne myśli zamienia w uporządkowane polecenie z kontekstem i punktami, gotowe do "
             "wklejenia do Claude.",
             "Układam prompt…", binding(80, true, false, true), true,
             "Zamień to luźne dyktowanie w jasne, uporządkowane polecenie dla asystenta AI, po "
             "polsku. Zachowaj wszystkie wymagania i szczegóły. Podziel na: cel, kontekst, "
             "wymagania (punkty), oczekiwany wynik. Nie dodawaj wymagań, których nie było. Zwróć "
             "tylko gotowe polecenie."),
    };
}

Dictionary builtin_dictionary() {
    // Each pair is what was heard, what replaces it and a use count that starts at 0. The heard
    // texts differ from one another even when ASCII case is ignored, which is the test
    // merge_dictionary_file() uses for a known pair. Importing a file with these same pairs
    // therefore adds none while they are still in the list.
    Dictionary d;
    // The first six are how the speech model mishears the names of the maker and its products.
    d.pairs = {
        {"kworw agency", "QORV Agency", 0}, {"kwor agency", "QORV Agency", 0},
        {"kworw varnel", "QORV Varnel", 0}, {"kworw vedarev", "QORV Vedarev", 0},
        {"kworw voice", "QORV Voice", 0},   {"kworw dance", "QORV Dance", 0},
        {"git huba", "GitHuba", 0},         {"git hub", "GitHub", 0},
        {"Breakden", "Breakdance", 0},      {"Trafik", "Traefik", 0},
        {"Claud", "Cloudflare", 0},         {"derwis", "Jarvis", 0},
        {"derwisa", "Jarvisa", 0},
    };
    // Spelling and case matter here: an import compares words byte for byte, so "github" would be
    // added beside "GitHub". Inflected forms such as "pluginy" and "hooki" are entries of their
    // own.
    d.words = {
        "QORV",      "Dokploy",    "Traefik",     "Breakdance",  "Bricks",      "Cloudflare",
        "GitHub",    "WordPress",  "Elementor",   "Gutenberg",   "WooCommerce", "Multisite",
        "Next.js",   "TypeScript", "JavaScript",  "Oracle",      "Handy",       "Parakeet",
        "Bielik",    "Claude",     "Gemini",      "OpenRouter",  "ElevenLabs",  "Slint",
        "Tauri",     "Bambu",      "Changelog",   "commit",      "push",        "pull",
        "merge",     "branch",     "repo",        "deploy",      "deployment",  "build",
        "release",   "rollback",   "hotfix",      "refactor",    "debug",       "issue",
        "review",    "request",    "backend",     "frontend",    "framework",   "endpoint",
        "webhook",   "cache",      "hosting",     "serwer",      "staging",     "production",
        "pipeline",  "runtime",    "package",     "migration",   "query",       "response",
        "timeout",   "crash",      "clone",       "fork",        "patch",       "plugin",
        "pluginy",   "widget",     "shortcode",   "hook",        "hooki",       "child",
        "theme",     "custom",     "post",        "page",        "loop",        "taxonomy",
        "permalink", "slug",       "meta",        "field",       "ACF",         "builder",
        "template",  "global",     "class",       "komponent",   "backup",      "panel",
        "landing",   "hero",       "header",      "footer",      "navbar",      "menu",
        "sidebar",   "slider",     "carousel",    "popup",       "modal",       "tooltip",
        "accordion", "tab",        "layout",      "grid",        "flex",        "container",
        "wrapper",   "section",    "block",       "button",      "banner",      "badge",
        "card",      "form",       "input",       "placeholder", "checkbox",    "dropdown",
        "mockup",    "wireframe",  "responsive",  "breakpoint",  "desktop",     "mobile",
        "tablet",    "scroll",     "hover",       "font",        "spacing",     "padding",
        "margin",    "dark",       "feature",     "bug",         "fix",         "update",
        "upgrade",   "setup",      "config",      "dashboard",   "login",       "logowanie",
        "token",     "screenshot", "upload",      "download",    "link",        "folder",
        "support",   "helpdesk",   "hardware",    "software",    "laptop",      "mail",
        "online",    "offline",    "browser",     "session",     "reset",       "restart",
        "instalka",  "licencja",   "subskrypcja", "plan",        "trial",       "feedback",
    };
    return d;
}

// Only the pronunciations are set here; every other reader option keeps the value ReaderSettings
// gives it on construction. This is the list that the dictionary file exports as "pronunciation".
ReaderSettings default_reader_settings() {
    ReaderSettings r;
    r.dictionary = varnel::default_lexicon();
    return r;
}

// Starts from a default-constructed Settings, so a member not assigned below keeps its own initial
// value. A new setting needs a line here only when that value is not the wanted one.
Settings default_settings() {
    Settings s;
    s.modes = builtin_modes();
    s.providers = builtin_providers();
    // The same combination as the binding of the "raw" mode in builtin_modes(). The value is
    // written out twice, so changing one does not change the other.
    s.dictate_key = binding(32, true, false, false);
    // The key code is 0 here, with just ctrl and shift set.
    s.read_key = binding(0, true, true, false);
    s.asr_model = "parakeet-v3";
    s.dictionary = builtin_dictionary();
    s.reader = default_reader_settings();
    return s;
}

}  // namespace qorv
