// Every malformed line of the extraction, VAR and field commands fails with -301 and its exact text.
#include <gtest/gtest.h>

#include "tests/engine/TextCommandsTestSupport.h"

namespace cv::engine {
namespace {


// Feeds malformed script lines one by one to a script engine and compares the error code, the full
// message and the VAR text afterwards. The table pairs a line with its message, and one loop runs
// them all, so a new case needs a new row and no new code. Rows are independent, since the engine
// and the VAR text are created afresh for each. The constants hold messages that several commands
// share word for word.
struct SyntaxCase {
  // The script line as the engine receives it. Raw string literals are used where the line
  // contains quotes, so that it reads as it would in a script.
  std::string line;
  // The complete message, compared as a whole and not by a part of it.
  std::string text;
};

// The spelling in these messages is part of what is compared. Changing a letter here, without the
// same change in the engine, makes the rows that use the constant fail.
const char kNeed1[] = "Syntax Error: This command need 1 paramater.";
// This does not serve all commands that take three parameters: VAR_REPLACE and VAR_REPLACE_ALL end
// the sentence with the singular word, so their rows spell the text out.
const char kNeed3[] = "Syntax Error: This command need 3 paramaters.";
// For commands that stand alone on their line, such as STORE_VAR_3, where one extra word is
// already an error.
const char kNoParameters[] = "Syntax Error: This command does not have any parameters.";
// The ARTICLE_FROM message lacks the "a" before "quoted string", so it cannot share this constant.
const char kFirstQuoted[] = "Syntax Error: First parameter has to be a quoted string.";

// Rows for a command mostly go from a wrong parameter count to a wrong first, second and later
// parameter, with the other positions correct so that the intended check is the one reached.
// SPLIT_BODY_FROM does this through all seven positions. The row with "zz", which does not occur
// in "abc", shows that syntax is checked even when the search text would not be found. For
// VAR_INSERT_AT a zero, a quoted "1", "1x" and 99999999999, too large for a 32-bit int, all give
// the same message, so the number must be an unquoted whole token within range.
const SyntaxCase kCases[] = {
    // Text extraction.
    {R"(ARTICLE_FROM "a" TO)", kNeed3},
    {R"(ARTICLE_FROM a TO "b")", "Syntax Error: First parameter has to be quoted string."},
    {R"(ARTICLE_FROM "a" UNTIL "b")", "Syntax Error: Second parameter has to be \"TO\""},
    {R"(ARTICLE_FROM "a" TO b)", "Syntax Error: Third parameter has to be quoted string."},
    {R"(FIND_LINE "a" AND)", "Syntax Error: Incorrect number of parameters."},
    {"VAR_FIND_LINE", "Syntax Error: Incorrect number of parameters."},
    {"FIND_LINE abc", "Syntax Error: Incorrect parameter definition.abc"},
    {R"(VAR_FIND_LINE "a" OR "b")", "Syntax Error: Missing \"AND\" parameter."},
    {R"(SPLIT_BODY_FROM "a" TO "b" TITLE_FROM "c" TO)", "Syntax Error: This command need 7 paramaters."},
    {R"(SPLIT_BODY_FROM a TO "b" TITLE_FROM "c" TO "d")", "Syntax Error: First parameter has to be a quoted string."},
    {R"(SPLIT_BODY_FROM "a" UNTIL "b" TITLE_FROM "c" TO "d")", "Syntax Error: Second parameter has to be TO"},
    {R"(SPLIT_BODY_FROM "a" TO b TITLE_FROM "c" TO "d")", "Syntax Error: Third parameter has to be a quoted string."},
    {R"(SPLIT_BODY_FROM "a" TO "b" TITLE "c" TO "d")", "Syntax Error: Fourth parameter has to be TITLE_FROM"},
    {R"(SPLIT_BODY_FROM "a" TO "b" TITLE_FROM c TO "d")", "Syntax Error: Fifth parameter has to be a quoted string."},
    {R"(SPLIT_BODY_FROM "a" TO "b" TITLE_FROM "c" AND "d")", "Syntax Error: Sixth parameter has to be TO"},
    {R"(SPLIT_BODY_FROM "a" TO "b" TITLE_FROM "c" TO d)", "Syntax Error: Seventh parameter has to be a quoted string."},
    {"TEST_PRINT", kNeed1},
    {R"(TEST_PRINT "a" "b")", kNeed1},
    {"TEST_PRINT LINE", "Syntax Error: Second parameter has to be \"VAR\" or quoted string."},
    // VAR commands.
    {"VAR", kNeed1},
    {"VAR LINE URL", kNeed1},
    {"VAR TEXT", "Syntax Error: Unknown first parameter"},
    {"VAR_REMOVE", kNeed1},
    {"VAR_REMOVE a", kFirstQuoted},
    {R"(VAR_REMOVE_ALL "a" "b")", kNeed1},
    {"VAR_REMOVE_ALL a", kFirstQuoted},
    {R"(VAR_REPLACE "a" WITH)", "Syntax Error: This command need 3 paramater."},
    {R"(VAR_REPLACE a WITH "b")", kFirstQuoted},
    {R"(VAR_REPLACE "a" TO "b")", "Syntax Error: Second parameter has to be \"WITH\"."},
    {R"(VAR_REPLACE "a" WITH b)", "Syntax Error: Third parameter has to be a quoted string."},
    {R"(VAR_REPLACE_ALL "a" WITH "b" "c")", "Syntax Error: This command need 3 paramater."},
    {R"(VAR_REPLACE_ALL "a" TO "b")", "Syntax Error: Second parameter has to be \"WITH\"."},
    {R"(VAR_REMOVE_FROM "a" TO)", kNeed3},
    {R"(VAR_REMOVE_FROM a TO "c")", "Syntax Error: First parameter has to be \"VAR_START\" or a quoted string."},
    {R"(VAR_REMOVE_FROM "a" UNTIL "c")", "Syntax Error: Second parameter has to be \"TO\"."},
    {R"(VAR_REMOVE_FROM "zz" UNTIL "c")", "Syntax Error: Second parameter has to be \"TO\"."},
    {R"(VAR_REMOVE_FROM "a" TO c)", "Syntax Error: Third parameter has to be \"VAR_END\" or a quoted string."},
    {R"(VAR_REMOVE_ALL_FROM "a" TO "c" "d")", kNeed3},
    {R"(VAR_REMOVE_ALL_FROM a TO "c")", "Syntax Error: First parameter has to be VAR_START or a quoted string."},
    {R"(VAR_REMOVE_ALL_FROM VAR_START UNTIL "c")", "Syntax Error: Second parameter has to be \"TO\"."},
    {R"(VAR_REMOVE_ALL_FROM VAR_START TO c)", "Syntax Error: Third parameter has to be VAR_END or a quoted string."},
    {R"(VAR_REMOVE_FROM_REVERSE "c" TO)", kNeed3},
    {R"(VAR_REMOVE_FROM_REVERSE c TO "a")", "Syntax Error: First parameter has to be \"VAR_END\" or a quoted string."},
    {R"(VAR_REMOVE_FROM_REVERSE "c" UNTIL "a")", "Syntax Error: Second parameter has to be \"TO\"."},
    {R"(VAR_REMOVE_FROM_REVERSE "c" TO a)", "Syntax Error: Third parameter has to be \"VAR_START\" or a quoted string."},
    {R"(VAR_REPLACE_FROM "a" TO "c" WITH)", "Syntax Error: This command need 5 paramaters."},
    {R"(VAR_REPLACE_FROM a TO "c" WITH "n")", "Syntax Error: First parameter has to be VAR_START or a quoted string."},
    {R"(VAR_REPLACE_FROM "a" UNTIL "c" WITH "n")", "Syntax Error: Second parameter has to be TO."},
    {R"(VAR_REPLACE_FROM "a" TO c WITH "n")", "Syntax Error: Third parameter has to be a VAR_END or quoted string."},
    {R"(VAR_REPLACE_FROM "a" TO "c" AS "n")", "Syntax Error: Fourth parameter has to be WITH."},
    {R"(VAR_REPLACE_FROM "a" TO "c" WITH n)", "Syntax Error: Fifth parameter has to be a quoted string."},
    {R"(VAR_REPLACE_ALL_FROM VAR_START TO VAR_END WITH)", "Syntax Error: This command need 5 paramaters."},
    {R"(VAR_REPLACE_ALL_FROM VAR_START TO VAR_END WITH n)", "Syntax Error: Fifth parameter has to be a quoted string."},
    {R"(VAR_INSERT_AT 1)", "Syntax Error: This command need 2 paramaters."},
    {R"(VAR_INSERT_AT 0 "x")", "Syntax Error: First parameter has to be VAR_START, VAR_END or an integer (excluding 0)."},
    {R"(VAR_INSERT_AT "1" "x")", "Syntax Error: First parameter has to be VAR_START, VAR_END or an integer (excluding 0)."},
    {R"(VAR_INSERT_AT 1x "x")", "Syntax Error: First parameter has to be VAR_START, VAR_END or an integer (excluding 0)."},
    {R"(VAR_INSERT_AT 99999999999 "x")",
     "Syntax Error: First parameter has to be VAR_START, VAR_END or an integer (excluding 0)."},
    {"VAR_INSERT_AT 1 VAR", "Syntax Error: Second parameter has to be a quoted string or a retrieved value from a var store."},
    {"VAR_INSERT_AT VAR_END x", "Syntax Error: Second parameter has to be a quoted string or a retrieved value from a var store."},
    {"VAR_DELETE_AT", kNeed1},
    {"VAR_DELETE_AT 0", "Syntax Error: First parameter has to be an integer (excluding 0)."},
    {R"(VAR_DELETE_AT "2")", "Syntax Error: First parameter has to be an integer (excluding 0)."},
    {"VAR_DELETE_AT two", "Syntax Error: First parameter has to be an integer (excluding 0)."},
    {"VAR_MONTH_NUM x", kNoParameters},
    {"STORE_VAR_3 x", kNoParameters},
    // Article fields.
    {"TITLE", kNeed1},
    {R"(AUTHOR "a" "b")", kNeed1},
    {"TITLE x", "Syntax Error: First parameter need to be \"VAR\" or quoted string."},
    {"REGION LINE", "Syntax Error: First parameter need to be \"VAR\" or quoted string."},
    {R"(DATE "a" VAR)", kNeed1},
    {R"(BODY "x")", "Syntax Error: First parameter can only be \"VAR\"."},
    {"PAGE x", "Syntax Error: First parameter can only be \"VAR\"."},
    {R"(LINK "x")", "Syntax Error: First parameter can only be \"VAR\"."},
    {"LINK", kNeed1},
    {"DATE_FROM_VAR", kNeed1},
    {"DATE_FROM_VAR DAY", kFirstQuoted},
    {R"(DATE_FROM_VAR "Day Month")", "Syntax Error: Unknwon token \"Day\" in first parameter."},
    {"CATEGORY_AUTO_MAP_FROM_VAR x", kNoParameters},
};

// VAR and PAGE hold text ("abc"), so every check a command makes on a non-empty text is reached.
TEST(TextCommandSyntax, MalformedLinesFailWithTheirExactText) {
  for (const SyntaxCase& c : kCases) {
    // A new engine for each row keeps the error text and article fields of one line from leaking
    // into the next, where an old message could hide a missing one.
    CScriptEngine engine(nullptr);
    engine.Article().page = "abc";
    // Set again for each row, so a command that wrongly changed the text spoils just its own row.
    std::string var = "abc";
    // The text is passed by pointer because VAR commands edit it in place. The checks are
    // non-fatal, so one failing row does not hide the rows after it, and the script line is
    // printed to identify it.
    EXPECT_EQ(EngineTestPeer::RunLine(engine, c.line, &var), kErrSyntax) << c.line;
    EXPECT_EQ(engine.ErrorText(), c.text) << c.line;
    // A rejected line must leave VAR alone, so parameters have to be checked before the edit
    // starts. For example, VAR_REPLACE "a" WITH b fails on its third parameter, and the "a" in
    // "abc" must still be there.
    EXPECT_EQ(var, "abc") << c.line;
  }
}

}  // namespace
}  // namespace cv::engine
