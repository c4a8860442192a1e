// needs:
#include "text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each row gives a Markdown text and the plain sentences expected from it. A line that is kept
// gains a full stop unless it already ends in a mark such as a colon, semicolon, question or
// exclamation mark; a line left empty disappears.
TEST(StripMarkdown, Table) {
    struct Row {
        const char* name;
        std::string in, out;
    };
    // The order of the replacements shows in the results. An image goes together with its address,
    // so no "(link)" is left behind, while a bare address becomes one. In "- - -" only the first
    // dash is taken, as a list mark, and "- -." remains. A closed fence becomes a short notice; an
    // unclosed one is treated as ordinary lines.
    const std::vector<Row> rows = {
        {"whole document",
         "# Tytuł\n\nTo jest **ważne** i `kod`.\n\n- punkt pierwszy\n- punkt drugi\n"
         "```\nfn main() {}\n```\n"
         "Zobacz [stronę](https://example.com/a/b) oraz ![obrazek](x.png)\n> cytat\n---\n"
         "| a | b |\n|---|---|\nKoniec",
         "Tytuł.\nTo jest ważne i kod.\npunkt pierwszy.\npunkt drugi.\n(fragment kodu pominięty).\n"
         "Zobacz stronę oraz.\ncytat.\nKoniec."},
        {"lists keep colon and question mark", "Lista:\n1. jeden\n2) dwa\nPytanie?",
         "Lista:\njeden.\ndwa.\nPytanie?"},
        {"blank and space-only lines vanish, tabs become one space",
         "Raz\t\tdwa\n   \n\n\n\nTrzy!\n \t \nCztery;", "Raz dwa.\nTrzy!\nCztery;"},
        {"unclosed fence stays", "```\nkod", "```.\nkod."},
        {"single emphasis stays, double goes", "*słowo* **słowo** __słowo__ ~~skreślone~~",
         "*słowo* słowo słowo skreślone."},
        {"bare address", "Patrz https://x.pl/a?b=1 teraz", "Patrz (link) teraz."},
        {"address inside an image", "![logo](https://x.pl/l.png) obok", "obok."},
        {"carriage returns", "Raz\r\nDwa\r\n", "Raz.\nDwa."},
        {"heading without space and deep heading", "##Nagłówek\n###### Szósty",
         "Nagłówek.\nSzósty."},
        {"rules; bold marks go first, so *** keeps one", "---\n-----\n***\n- - -\nTekst",
         "*.\n- -.\nTekst."},
        {"table row with trailing blanks", "| x |  \nDalej", "Dalej."},
        {"no-break space is trimmed", "\u00A0Słowo\u00A0", "Słowo."},
        {"only marks", "---\n\n| a |\n", ""},
        {"empty", "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(varnel::strip_markdown(row.in), row.out);
    }
}

TEST(StripMarkdown, PatternTableHasFourteenRows) {
    // The count is fixed here, so adding or removing a pattern means changing this number too.
    EXPECT_EQ(varnel::init_markdown_strip_patterns().size(), 14u);
    // Built once: the same table every time.
    EXPECT_EQ(&varnel::init_markdown_strip_patterns(), &varnel::init_markdown_strip_patterns());
}

}  // namespace
