// Program framing: tokens with their positions, statements and calls.
#include <gtest/gtest.h>

#include "qvframe.h"

namespace qvproc {
namespace {

// Tokenizes the text and, when Tokenize reports failure, records a test failure carrying the
// error's description. It still returns the token vector as it stands, so the caller compares
// against it instead of stopping.
std::vector<Token> Lex(std::string_view text) {
  std::vector<Token> out;
  FrameError err;
  EXPECT_TRUE(Tokenize(text, &out, &err)) << err.Describe();
  return out;
}

// Renders each token as the integer value of its TokKind, a colon and its text, joined by single
// blanks. Both the kind and the text of every token can then be checked with one string
// comparison.
std::string Kinds(const std::vector<Token>& toks) {
  std::string s;
  for (const Token& t : toks) {
    if (!s.empty()) s += ' ';
    s += std::to_string(static_cast<int>(t.kind)) + ":" + t.text;
  }
  return s;
}

// The table pins down when a sign joins a number. After '=', a blank, '(' or ',' the sign starts a
// signed number, as in "-5" or "+2". Directly after a name, '-' is its own token, so "x1-x5" and
// "a-5" give a '-' between two operands. An exponent needs digits: "7e" splits into the number 7
// and the name e.
TEST(Tokenize, KindsAndSignedNumbers) {
  struct Case {
    const char* text;
    const char* kinds;
  } cases[] = {
      {"MINNODEWEIGHT=-5", "2:MINNODEWEIGHT 25:= 4:-5"},
      {"x = -1.5e3 +2 .5 3.", "2:x 25:= 5:-1.5e3 4:+2 5:.5 5:3."},
      {"x1-x5", "2:x1 23:- 2:x5"},
      {"a--b", "2:a 23:- 23:- 2:b"},
      {"a-5", "2:a 23:- 4:5"},        // no blank: a range, not a number
      {"a -5", "2:a 4:-5"},
      {"(1,-2)", "20:( 4:1 22:, 4:-2 21:)"},
      {"BY -1", "2:BY 4:-1"},
      {"lib.member out=mylib.x_1", "6:lib.member 2:out 25:= 6:mylib.x_1"},
      {"a:", "2:a 24::"},
      {"_ALL_ _NUMERIC_", "2:_ALL_ 2:_NUMERIC_"},
      {"1e5 2E-3 7e", "5:1e5 5:2E-3 4:7 2:e"},
      {"x * y", "2:x 0:* 2:y"},
      {"-", "23:-"},
  };
  // The input text goes out with each failure, so a mismatch names the case that broke.
  for (const Case& c : cases) EXPECT_EQ(Kinds(Lex(c.text)), c.kinds) << c.text;
}

TEST(Tokenize, QuotesAndComments) {
  // Inside quotes, a doubled quote character stands for one and ';' and comment markers are plain
  // text. The real comment between the two strings is dropped. That leaves a, '=', the two quoted
  // strings and the final ';' as the five tokens.
  auto t = Lex("a='it''s; /* not a comment */' /* a ; comment */ \"x\"\"y\";");
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[2].kind, TokKind::kQuoted);
  EXPECT_EQ(t[2].text, "it's; /* not a comment */");
  EXPECT_EQ(t[2].quote, '\'');
  EXPECT_EQ(t[3].text, "x\"y");
  EXPECT_EQ(t[3].quote, '"');
  EXPECT_EQ(t[4].kind, TokKind::kEndStmt);
}

TEST(Tokenize, LineAndColumn) {
  // Columns count characters: the two-byte "é" advances one column.
  auto t = Lex("NODRIX\n  /* c\n c */ a='é' b;\n\tx=1;");
  ASSERT_EQ(t.size(), 10u);
  struct Pos {
    int line, column;
  } want[] = {{1, 1}, {3, 7}, {3, 8}, {3, 9}, {3, 13}, {3, 14}, {4, 2}, {4, 3}, {4, 4}, {4, 5}};
  for (size_t i = 0; i < t.size(); ++i) {
    EXPECT_EQ(t[i].line, want[i].line) << i << " " << t[i].text;
    EXPECT_EQ(t[i].column, want[i].column) << i << " " << t[i].text;
  }
}

TEST(Tokenize, UnterminatedQuoteOrComment) {
  struct Case {
    const char* text;
    int line, column;
    const char* message;
  } cases[] = {
      {"NODRIX a='x;\n", 1, 10, "The quoted string is not closed with '."},
      {"NODRIX;\n  /* open", 2, 3, "The comment is not closed with '*/'."},
  };
  for (const Case& c : cases) {
    std::vector<Token> out;
    FrameError err;
    EXPECT_FALSE(Tokenize(c.text, &out, &err));
    EXPECT_EQ(err.line, c.line);
    EXPECT_EQ(err.column, c.column);
    EXPECT_EQ(err.message, c.message);
  }
}

TEST(Frame, CallsHoldTheStatementsUpToTheNextNodrix) {
  Program p;
  FrameError err;
  ASSERT_TRUE(FrameProgram("nodrix a=1; DATA_LINKS_VAR from=x;; CONCOMP;\n NoDrIx ; summary;", &p, &err))
      << err.Describe();
  ASSERT_EQ(p.calls.size(), 2u);
  ASSERT_EQ(p.calls[0].statements.size(), 3u);
  EXPECT_EQ(p.calls[0].statements[0].tokens.size(), 5u);  // nodrix a = 1 ;
  EXPECT_EQ(p.calls[0].statements[1].tokens.front().text, "DATA_LINKS_VAR");
  EXPECT_EQ(p.calls[0].statements[2].tokens.front().text, "CONCOMP");
  ASSERT_EQ(p.calls[1].statements.size(), 2u);
  EXPECT_EQ(p.calls[1].statements[0].line(), 2);
  EXPECT_EQ(p.calls[1].statements[0].column(), 2);
  EXPECT_EQ(p.calls[1].statements[1].tokens.back().kind, TokKind::kEndStmt);
}

// With no statement at all, stray ';' and comments produce no call and still succeed.
TEST(Frame, EmptyAndCommentOnlyProgramsHaveNoCalls) {
  for (const char* text : {"", "  \n", "/* nothing */ ;;"}) {
    Program p;
    FrameError err;
    EXPECT_TRUE(FrameProgram(text, &p, &err)) << text;
    EXPECT_TRUE(p.calls.empty());
  }
}

TEST(Frame, Errors) {
  struct Case {
    const char* text;
    int line, column;
    const char* message;
  } cases[] = {
      {"CONCOMP;\nNODRIX;", 1, 1, "The statement CONCOMP is not part of a NODRIX call."},
      {"NODRIX;\nCONCOMP", 2, 1, "The statement does not end with ';'."},
      {"NODRIX a=1 /* ; */", 1, 10, "The statement does not end with ';'."},
      {"NODRIX a=\"x;", 1, 10, "The quoted string is not closed with \"."},
  };
  for (const Case& c : cases) {
    Program p;
    FrameError err;
    EXPECT_FALSE(FrameProgram(c.text, &p, &err)) << c.text;
    EXPECT_EQ(err.Describe(), "Line " + std::to_string(c.line) + ", column " + std::to_string(c.column) + ": " +
                                  c.message);
  }
}

}  // namespace
}  // namespace qvproc
