// The data set layer: names and libraries, type inference, cursors, outputs
// and their temporaries, round trips through CSV.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <charconv>

#include "ds/qvds.h"
#include "ds/qvdscsv.h"
#include "kernel/qvk.h"

namespace {

using qvds::Cursor;
using qvds::Input;
using qvds::kCharacter;
using qvds::kNumeric;
using qvds::Output;
using qvds::Session;
using qvds::Status;

uint64_t Bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

class DsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qvds_test.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    session_.Libs().SetWork(dir_);
  }
  void TearDown() override {
    session_.EndCall();
    for (const std::string& f : Files()) ::unlink((dir_ + "/" + f).c_str());
    ::rmdir(dir_.c_str());
  }

  std::string PathOf(const std::string& file) const { return dir_ + "/" + file; }
  void Write(const std::string& file, const std::string& text) const {
    std::ofstream(PathOf(file), std::ios::binary) << text;
  }
  std::string Read(const std::string& file) const {
    std::ifstream f(PathOf(file), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Every entry of the work directory (hidden temporaries included), sorted.
  std::vector<std::string> Files() const {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(dir_.c_str())) {
      while (struct dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out.push_back(e->d_name);
      ::closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // Opens `file` of the work directory as the member it names.
  std::unique_ptr<Input> Open(const std::string& text, Status* status = nullptr) {
    Write("in.csv", text);
    std::unique_ptr<Input> in;
    Status s = session_.OpenInput("in", &in);
    if (status != nullptr) *status = s;
    else EXPECT_TRUE(s.ok()) << s.message;
    return in;
  }

  std::string dir_;
  Session session_;
};

// Reads every cell of an input as text: numbers through %.17g, "." for missing.
std::vector<std::vector<std::string>> Cells(const Input& in) {
  std::unique_ptr<Cursor> c;
  EXPECT_TRUE(in.OpenCursor(&c).ok());
  const int32_t n = in.VarCount();
  std::vector<double> num(n);
  std::vector<std::string> chr(n);
  for (int32_t i = 1; i <= n; ++i) {
    const qvds::VarDesc* v = in.Var(i);
    if (v->type == kNumeric) {
      EXPECT_TRUE(c->Bind(i, &num[i - 1], 8, kNumeric).ok());
    } else {
      chr[i - 1].assign(v->length, '?');
      EXPECT_TRUE(c->Bind(i, chr[i - 1].data(), v->length, kCharacter).ok());
    }
  }
  std::vector<std::vector<std::string>> rows;
  for (;;) {
    bool end = false;
    Status s = c->Next(&end);
    EXPECT_TRUE(s.ok()) << s.message;
    if (!s.ok() || end) break;
    std::vector<std::string> row;
    for (int32_t i = 0; i < n; ++i) {
      if (in.Var(i + 1)->type == kCharacter) {
        row.push_back(chr[i]);
      } else if (qvds::IsMissing(num[i])) {
        EXPECT_EQ(Bits(num[i]), qvds::kMissingBits);
        row.push_back(".");
      } else {
        char b[40];
        std::snprintf(b, sizeof b, "%.17g", num[i]);
        row.push_back(b);
      }
    }
    rows.push_back(row);
  }
  EXPECT_EQ(static_cast<int64_t>(rows.size()), in.ObsCount());
  return rows;
}

// ---------------------------------------------------------------- names

TEST(DsNameTest, ParsesNamesAndRejectsOthers) {
  struct Case {
    const char* text;
    bool ok;
    bool isPath;
    const char* lib;
    const char* member;
    const char* error;  // substring of the message
  } cases[] = {
      {"links", true, false, "", "links", ""},
      {"  MyLib.Links_2  ", true, false, "MyLib", "Links_2", ""},
      {"\"/tmp/a b.csv\"", true, true, "", "/tmp/a b.csv", ""},
      {"'it''s.csv'", true, true, "", "it's.csv", ""},
      {"links(where=(x>1))", false, false, "", "", "Data set options are not supported"},
      {"lib.links (keep=a)", false, false, "", "", "Data set options are not supported"},
      {"'x.csv'(drop=b)", false, false, "", "", "Data set options are not supported"},
      {"", false, false, "", "", "empty"},
      {"a.b.c", false, false, "", "", "not valid"},
      {"1links", false, false, "", "", "not valid"},
      {"links;rm -rf x", false, false, "", "", "not valid"},
      {"../links", false, false, "", "", "not valid"},
      {"\"open.csv", false, false, "", "", "no closing quote"},
      {"''", false, false, "", "", "empty"},
  };
  for (const Case& c : cases) {
    qvds::DsName n;
    Status s = qvds::ParseName(c.text, &n);
    EXPECT_EQ(s.ok(), c.ok) << c.text << ": " << s.message;
    if (c.ok) {
      EXPECT_EQ(n.isPath, c.isPath) << c.text;
      EXPECT_EQ(n.lib, c.lib) << c.text;
      EXPECT_EQ(n.member, c.member) << c.text;
    } else {
      EXPECT_EQ(s.code, QV_ARGERROR) << c.text;
      EXPECT_NE(s.message.find(c.error), std::string::npos) << c.text << ": " << s.message;
    }
  }
}

// The first pass classifies cells without converting the plain ones; it
// must say what the conversion says, on the forms near its shortcut's edges.
TEST(DsCellTest, ClassifyAgreesWithParse) {
  const char* cells[] = {"0", "-0", "7", "  42 ", "\t3.25", "-3.25", "0.12345678901234567", "1234567890123456789",
                         "12345678901234567890", "1.5e10", "1.5E-99", "2e+05", "1e100", "1e308", "1e309", "1e-400",
                         "-1.5e-99", "1.", "1.e5", ".5", "-.5", "+1", "+-1", "-", "+", "", ".", " . ", "1e", "1e+",
                         "1e5x", "1..2", "--1", "1-", "nan", "-inf", "Infinity", "abc", "0x10", "1,5", "12 34",
                         "007", "1e05", "1e005"};
  for (const char* c : cells) {
    SCOPED_TRACE(std::string("\"") + c + "\"");
    double v = 0;
    const char* e = c + std::strlen(c);
    EXPECT_EQ(qvds::csv::ClassifyCell(c, e), qvds::csv::ParseCell(c, e, &v));
  }
}

TEST_F(DsTest, LibrariesResolveCaseInsensitiveInputsAndLowerCaseOutputs) {
  ASSERT_EQ(::mkdir(PathOf("sub").c_str(), 0700), 0);
  std::ofstream(PathOf("sub/Links.CSV")) << "a\n1\n";
  ASSERT_TRUE(session_.Libs().AssignSpec("mine=" + PathOf("sub")).ok());
  EXPECT_FALSE(session_.Libs().AssignSpec("nodir").ok());
  EXPECT_FALSE(session_.Libs().AssignSpec("bad name=/tmp").ok());

  std::string path, display;
  ASSERT_TRUE(session_.Libs().ResolveInput("MINE.links", &path, &display).ok());
  EXPECT_EQ(path, PathOf("sub/Links.CSV"));
  EXPECT_EQ(display, "MINE.links");
  ASSERT_TRUE(session_.Libs().ResolveOutput("Mine.LINKS", &path, &display).ok());
  EXPECT_EQ(path, PathOf("sub/links.csv"));
  ASSERT_TRUE(session_.Libs().ResolveOutput("Out", &path, &display).ok());
  EXPECT_EQ(path, PathOf("out.csv"));
  EXPECT_EQ(display, "Out");
  ASSERT_TRUE(session_.Libs().ResolveOutput("work.Out", &path, &display).ok());
  EXPECT_EQ(path, PathOf("out.csv"));
  ASSERT_TRUE(session_.Libs().ResolveOutput("'" + PathOf("Keep.Case.csv") + "'", &path, &display).ok());
  EXPECT_EQ(path, PathOf("Keep.Case.csv"));

  Status s = session_.Libs().ResolveInput("nolib.links", &path, &display);
  EXPECT_EQ(s.code, QV_NOTFOUND);
  EXPECT_NE(s.message.find("Library nolib is not assigned"), std::string::npos) << s.message;
  s = session_.Libs().ResolveInput("mine.absent", &path, &display);
  EXPECT_EQ(s.code, QV_NOTFOUND);
  EXPECT_NE(s.message.find("Data set mine.absent does not exist (no file absent.csv in "), std::string::npos)
      << s.message;

  // Once the lower-case file exists (as an output writes it) it wins.
  std::ofstream(PathOf("sub/links.csv")) << "b\n2\n";
  ASSERT_TRUE(session_.Libs().ResolveInput("mine.LINKS", &path, &display).ok());
  EXPECT_EQ(path, PathOf("sub/links.csv"));
  ::unlink(PathOf("sub/Links.CSV").c_str());
  ::unlink(PathOf("sub/links.csv").c_str());
  ::rmdir(PathOf("sub").c_str());
}

// ---------------------------------------------------------------- reading

TEST_F(DsTest, InfersTypesAndLengths) {
  struct Case {
    const char* csv;
    const char* types;  // 'N' or 'C' per variable
    std::vector<int32_t> lengths;
  } cases[] = {
      {"a,b\n1,x\n2.5,yyy\n", "NC", {8, 3}},
      {"a\n\n.\n3\n", "N", {8}},                      // blank line skipped, "." missing
      {"a,b\n,\n.,\n", "NN", {8, 8}},                 // all missing: numeric
      {"label\nnan\n", "C", {3}},                     // "nan" alone is text
      {"label\ninf\n-Infinity\n", "C", {9}},          // so are infinities
      {"a,b\nabc,1\ninf,2\n", "CN", {3, 8}},          // "inf" beside text is text
      {"a\n\"\"\n\"\"\n", "N", {8}},                  // quoted empty values are missing
      {"a\n\" 12 \"\n+5\n1e3\n-0.5\n", "N", {8}},     // blanks, '+', exponents
      {"a\n12x\n", "C", {3}},
      {"a\n1e\n", "C", {2}},
      {"t\n\"he said \"\"hi\"\"\"\n", "C", {12}},     // doubled quotes count once
      {"t\n\"x\ny\"\n", "C", {3}},                    // embedded newline
      {"t\n\xC3\xA9t\xC3\xA9\n", "C", {5}},           // UTF-8 bytes
      {"t,u\n ,1\n", "NN", {8, 8}},                   // a blank cell is missing
  };
  for (const Case& c : cases) {
    std::unique_ptr<Input> in = Open(c.csv);
    ASSERT_TRUE(in) << c.csv;
    ASSERT_EQ(in->VarCount(), static_cast<int32_t>(std::strlen(c.types))) << c.csv;
    for (int32_t i = 1; i <= in->VarCount(); ++i) {
      EXPECT_EQ(in->Var(i)->type, c.types[i - 1] == 'N' ? kNumeric : kCharacter) << c.csv << " var " << i;
      EXPECT_EQ(in->Var(i)->length, c.lengths[i - 1]) << c.csv << " var " << i;
    }
  }
}

TEST_F(DsTest, ReadsQuotedValuesLineEndsAndMissingValues) {
  std::unique_ptr<Input> in = Open(
      "\xEF\xBB\xBF" "id,name,w\r\n"
      "1,\"a,b\",0.25\r\n"
      "2,\"say \"\"x\"\"\",.\r\n"
      "\r\n"
      "3,\"two\nlines\",\r\n"
      "4,plain,-2.5");  // no final line end
  ASSERT_TRUE(in);
  EXPECT_EQ(in->Var(1)->name, "id");
  EXPECT_EQ(in->ObsCount(), 4);
  EXPECT_EQ(in->Var(2)->length, 9);
  auto rows = Cells(*in);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"1", "a,b      ", "0.25"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"2", "say \"x\"  ", "."}));
  EXPECT_EQ(rows[2], (std::vector<std::string>{"3", "two\nlines", "."}));
  EXPECT_EQ(rows[3], (std::vector<std::string>{"4", "plain    ", "-2.5"}));
}

TEST_F(DsTest, RejectsBadContentNamingFileLineAndColumn) {
  struct Case {
    const char* csv;
    std::vector<const char*> parts;  // substrings of the message
  } cases[] = {
      {"a,w\n1,2\n2,inf\n", {"in.csv", "observation 2, line 3", "column 2", "variable w", "\"inf\"", "not finite"}},
      {"a,w\n1,nan\n2,3\n", {"observation 1, line 2", "column 2", "\"nan\""}},
      // Lines count embedded newlines and blank lines; observations do not.
      {"t,w\n\"x\ny\",1\n\"p\nq\",-INF\n", {"observation 2, line 4", "column 2"}},
      {"a,b\n\n1,2\n3\n", {"observation 2, line 4", "1 values", "2 variables"}},
      {"a,b\n1,2,3\n", {"observation 1, line 2", "3 values"}},
      {"a,b\n1,\"open\n2,3\n", {"observation 1, line 2", "column 2", "no closing quote"}},
      {"a,b\n\"x\"y,1\n", {"observation 1, line 2", "column 1", "closing quote"}},
      {"a,\"b\"c\n1,2\n", {"in.csv), line 1, column 2", "closing quote"}},  // the header has no observation
      {"", {"no header row"}},
      {"\n\n", {"no header row"}},
      // A name given twice, case and trailing blanks aside, is refused before any row is read.
      {"from_id,to_id,weight,weight\n0,1,4,100\n",
       {"in.csv), line 1 (the header): the variable weight is named twice, in columns 3 and 4.", "Rename or drop"}},
      {"From_ID,from_id,to_id\n0,1,2\n",
       {"variable From_ID is named twice, in columns 1 and 2 (as From_ID and from_id; names are matched without "
        "regard to case)"}},
      {"\n\nid,cluster,cluster \n1,2\n", {"line 3 (the header)", "cluster is named twice, in columns 2 and 3"}},
  };
  for (const Case& c : cases) {
    Status s;
    std::unique_ptr<Input> in = Open(c.csv, &s);
    EXPECT_FALSE(in) << c.csv;
    EXPECT_EQ(s.code, QV_ARGERROR) << c.csv;
    EXPECT_NE(s.message.find("Data set in (file "), std::string::npos) << s.message;
    for (const char* p : c.parts) EXPECT_NE(s.message.find(p), std::string::npos) << c.csv << ": " << s.message;
  }
}

// A NUL byte would cut a text value where it is used as a C string, making
// "an\0n" and "an\0x" one label: the open refuses it, naming the place.
TEST_F(DsTest, RejectsANulByteNamingObservationAndVariable) {
  using namespace std::string_literals;
  struct Case {
    std::string csv;
    std::vector<const char*> parts;
  } cases[] = {
      {"from_label,to_label\nan\0n,bob\nan\0x,cid\n"s,
       {"in.csv), observation 1, line 2, column 1 (variable from_label): the value \"an\\0n\" holds a NUL byte.",
        "tr -d '\\000'"}},
      {"a,b\n1,2\n\n3,\"x\0\"\n"s, {"observation 2, line 4, column 2 (variable b)", "\"x\\0\""}},
      {"a,b\n1,2\0\n"s, {"observation 1, line 2, column 2 (variable b)"}},  // in a column of numbers too
      {"a,b\0c\n1,2\n"s, {"in.csv), line 1 (the header), column 2: the name \"b\\0c\" holds a NUL byte."}},
  };
  for (const Case& c : cases) {
    Status s;
    std::unique_ptr<Input> in = Open(c.csv, &s);
    EXPECT_FALSE(in);
    EXPECT_EQ(s.code, QV_ARGERROR);
    for (const char* p : c.parts) EXPECT_NE(s.message.find(p), std::string::npos) << s.message;
  }
  // Over several scan threads the first NUL of the file is the one named.
  const size_t before = qvds::csv::gParallelScanBytes;
  qvds::csv::gParallelScanBytes = 1 << 10;
  std::string big = "a,b\n";
  for (int i = 0; i < 20000; ++i) big += std::to_string(i) + (i == 15000 || i == 19000 ? ",x\0\n"s : ",y\n"s);
  Status s;
  EXPECT_FALSE(Open(big, &s));
  qvds::csv::gParallelScanBytes = before;
  EXPECT_NE(s.message.find("observation 15001, line 15002, column 2"), std::string::npos) << s.message;
}

TEST_F(DsTest, UnnamedColumnsAreNotNamesGivenTwice) {
  std::unique_ptr<Input> in = Open("a,,\n1,2,3\n");
  ASSERT_TRUE(in);
  EXPECT_EQ(in->VarCount(), 3);
}

TEST_F(DsTest, HeaderOnlyHasNoObservations) {
  std::unique_ptr<Input> in = Open("from,to\n");
  ASSERT_TRUE(in);
  EXPECT_EQ(in->VarCount(), 2);
  EXPECT_EQ(in->ObsCount(), 0);
  std::unique_ptr<Cursor> c;
  ASSERT_TRUE(in->OpenCursor(&c).ok());
  EXPECT_TRUE(c->AtEnd());
  bool end = false;
  ASSERT_TRUE(c->Next(&end).ok());
  EXPECT_TRUE(end);
}

TEST_F(DsTest, FindVarIgnoresCaseAndTrailingBlanks) {
  std::unique_ptr<Input> in = Open("From_ID,to_id ,Weight\n1,2,3\n");
  ASSERT_TRUE(in);
  EXPECT_EQ(in->FindVar("from_id"), 1);
  EXPECT_EQ(in->FindVar("TO_ID"), 2);
  EXPECT_EQ(in->FindVar("weight   "), 3);
  EXPECT_EQ(in->FindVar("weigh"), 0);
  EXPECT_EQ(in->FindVar(""), 0);
  EXPECT_EQ(in->Var(0), nullptr);
  EXPECT_EQ(in->Var(4), nullptr);
}

TEST_F(DsTest, CursorChecksBindingsAndPadsCharacterTargets) {
  std::unique_ptr<Input> in = Open("n,t\n1,abcdef\n2,xy\n");
  ASSERT_TRUE(in);
  std::unique_ptr<Cursor> c;
  ASSERT_TRUE(in->OpenCursor(&c).ok());
  double d = 0;
  char small[4], wide[9];
  EXPECT_FALSE(c->Bind(0, &d, 8, kNumeric).ok());
  EXPECT_FALSE(c->Bind(3, &d, 8, kNumeric).ok());
  EXPECT_FALSE(c->Bind(1, &d, 4, kNumeric).ok());
  EXPECT_FALSE(c->Bind(1, wide, 9, kCharacter).ok());
  EXPECT_FALSE(c->Bind(2, &d, 8, kNumeric).ok());
  EXPECT_FALSE(c->Bind(2, nullptr, 4, kCharacter).ok());
  ASSERT_TRUE(c->Bind(1, &d, 8, kNumeric).ok());
  ASSERT_TRUE(c->Bind(2, small, 4, kCharacter).ok());
  ASSERT_TRUE(c->Bind(2, wide, 9, kCharacter).ok());
  EXPECT_EQ(c->ObsNumber(), 0);
  EXPECT_FALSE(c->Fill(1, &d, 8, kNumeric).ok());  // no current observation yet

  bool end = false;
  ASSERT_TRUE(c->Next(&end).ok());
  ASSERT_FALSE(end);
  EXPECT_EQ(d, 1.0);
  EXPECT_EQ(std::string(small, 4), "abcd");
  EXPECT_EQ(std::string(wide, 9), "abcdef   ");
  EXPECT_EQ(c->ObsNumber(), 1);
  EXPECT_EQ(c->Line(), 2);
  ASSERT_TRUE(c->Next(&end).ok());
  EXPECT_EQ(std::string(small, 4), "xy  ");
  EXPECT_EQ(c->ObsNumber(), 2);
  ASSERT_TRUE(c->Next(&end).ok());
  EXPECT_TRUE(end);
  EXPECT_EQ(std::string(wide, 9), "xy       ");  // untouched at the end
}

// A reader that needs numbers from a column of text learns where the first
// value that is not a number is, what it is, and how the header was split.
TEST_F(DsTest, BindingTextAsNumbersNamesTheFirstValueThatIsNotANumber) {
  using namespace std::string_literals;
  struct Case {
    std::string csv;
    int32_t number;
    std::vector<std::string> parts;
  } cases[] = {
      {"from_id,to_id,weight\n0,1,2\n1,2,abc\n2,3,def\n", 3,
       {"Data set in (file ", "in.csv), observation 2, line 3, column 3 (variable weight): the value \"abc\" is not a "
        "number, and the variable is read as numbers; the header reads 3 variables: \"from_id\", \"to_id\", "
        "\"weight\". Write each value of weight as a decimal number (such as 12, -0.5 or 1e6) or as a missing value "
        "(. or an empty field), or read another variable."}},
      {"from_id,to_id\n1,2\n0x1F,3\n", 1, {"observation 2, line 3, column 1", "\"0x1F\"", "; 0x1F is written 31)"}},
      // Lines count blank lines and the newlines inside quoted values.
      {"t,w\n\"a\nb\",1\n\n\"c\",\"x\"\"y\"\n", 2, {"observation 2, line 5, column 2", "\"x\"y\""}},
      {"a\ninf\n.\n-nan\n", 1, {"observation 1, line 2", "\"inf\" is not a finite number"}},
      {"a;b\n1;2\n", 1, {"the value \"1;2\"", "the header reads 1 variable: \"a;b\""}},
      {"a\tb\nx\ty\n", 1, {"the value \"x\\ty\"", "the header reads 1 variable: \"a\\tb\""}},
      {"v\n"s + std::string(60, 'x') + "\n", 1, {"\"" + std::string(40, 'x') + "...\""}},
  };
  for (const Case& c : cases) {
    Status s;
    std::unique_ptr<Input> in = Open(c.csv, &s);
    ASSERT_TRUE(in) << s.message;
    std::unique_ptr<Cursor> cur;
    ASSERT_TRUE(in->OpenCursor(&cur).ok());
    double d = 0;
    s = cur->Bind(c.number, &d, 8, kNumeric);
    EXPECT_EQ(s.code, QV_ARGERROR) << c.csv;
    for (const std::string& p : c.parts) EXPECT_NE(s.message.find(p), std::string::npos) << c.csv << ": " << s.message;
  }
}

TEST_F(DsTest, ReadsALargeGeneratedInput) {
  constexpr int kRows = 100000;
  std::string text = "from,to,weight,tag\n";
  for (int i = 0; i < kRows; ++i) {
    char b[96];
    std::snprintf(b, sizeof b, "%d,%d,%.17g,%s\n", i, (i * 7919) % kRows, i / 8.0 + 0.1,
                  i % 1000 == 0 ? "\"q,\"\"x\"\"\"" : (i % 3 == 0 ? "" : "t"));
    text += b;
  }
  std::unique_ptr<Input> in = Open(text);
  ASSERT_TRUE(in);
  ASSERT_EQ(in->ObsCount(), kRows);
  EXPECT_EQ(in->Var(4)->type, kCharacter);
  EXPECT_EQ(in->Var(4)->length, 5);
  // A cursor that reaches the end gives the mapped pages back; a second
  // cursor over the same input reads them in again.
  for (int read = 0; read < 2; ++read) {
    SCOPED_TRACE(read);
    std::unique_ptr<Cursor> c;
    ASSERT_TRUE(in->OpenCursor(&c).ok());
    double from, to, w;
    char tag[6];
    ASSERT_TRUE(c->Bind(1, &from, 8, kNumeric).ok());
    ASSERT_TRUE(c->Bind(2, &to, 8, kNumeric).ok());
    ASSERT_TRUE(c->Bind(3, &w, 8, kNumeric).ok());
    ASSERT_TRUE(c->Bind(4, tag, 6, kCharacter).ok());
    int bad = 0;
    for (int i = 0;; ++i) {
      bool end = false;
      ASSERT_TRUE(c->Next(&end).ok());
      if (end) {
        EXPECT_EQ(i, kRows);
        break;
      }
      const std::string want = i % 1000 == 0 ? "q,\"x\" " : (i % 3 == 0 ? "      " : "t     ");
      if (from != i || to != (i * 7919) % kRows || w != i / 8.0 + 0.1 || std::string(tag, 6) != want) ++bad;
    }
    EXPECT_EQ(bad, 0);
  }
}

// ---------------------------------------------------------------- writing

TEST_F(DsTest, RoundTripsNumbersMissingValuesAndText) {
  std::unique_ptr<Output> out;
  ASSERT_TRUE(session_.CreateOutput("Result", &out).ok());
  double x = 0;
  char t[8];
  char u[3];
  ASSERT_TRUE(out->ExpectVars(3).ok());
  ASSERT_TRUE(out->AddVar("x", kNumeric, 8, &x).ok());
  ASSERT_TRUE(out->AddVar("Text  ", kCharacter, 8, t).ok());  // trailing blanks of a name are cut
  ASSERT_TRUE(out->AddVar("u,v", kCharacter, 3, u).ok());
  ASSERT_TRUE(out->EndDeclare().ok());
  struct Row {
    double x;
    const char* t;  // padded to 8 with blanks
    const char* u;
    const char* line;  // as written
  } rows[] = {
      {0.1, "plain", "a", "0.1,plain,a"},
      {-0.0, "a,b", "", "-0,\"a,b\","},
      {1e-300, "q\"uote", "x", "1e-300,\"q\"\"uote\",x"},
      {qvds::kMissing, "two\nl", "", ",\"two\nl\","},
      {qvds::kEngineMissing, "  lead", "", ",  lead,"},
      {std::nan(""), "", "", ",,"},
      {123456789012.0, "", "zz", "123456789012,,zz"},
      {2.0 / 3.0, "", "", "0.6666666666666666,,"},
      // Whole numbers below 2^53 as their digits.
      {100000.0, "", "", "100000,,"},
      {-120000.0, "", "", "-120000,,"},
      {999999999999999.0, "", "", "999999999999999,,"},
      {1e15, "", "", "1000000000000000,,"},
  };
  for (const Row& r : rows) {
    x = r.x;
    std::memset(t, ' ', sizeof t);
    std::memcpy(t, r.t, std::strlen(r.t));
    std::memset(u, ' ', sizeof u);
    std::memcpy(u, r.u, std::strlen(r.u));
    ASSERT_TRUE(out->Put().ok());
  }
  // Nothing is visible under the target's name before the close.
  EXPECT_EQ(Read("result.csv"), "");
  ASSERT_TRUE(out->Close().ok());
  EXPECT_FALSE(out->IsOpen());
  EXPECT_EQ(Files(), std::vector<std::string>{"result.csv"});

  std::string want = "x,Text,\"u,v\"\n";
  for (const Row& r : rows) want += std::string(r.line) + "\n";
  EXPECT_EQ(Read("result.csv"), want);

  std::unique_ptr<Input> in;
  ASSERT_TRUE(session_.OpenInput("RESULT", &in).ok());
  ASSERT_EQ(in->ObsCount(), static_cast<int64_t>(std::size(rows)));
  EXPECT_EQ(in->Var(2)->type, kCharacter);
  EXPECT_EQ(in->Var(2)->length, 6);
  EXPECT_EQ(in->Var(3)->name, "u,v");
  std::unique_ptr<Cursor> c;
  ASSERT_TRUE(in->OpenCursor(&c).ok());
  double back;
  ASSERT_TRUE(c->Bind(1, &back, 8, kNumeric).ok());
  for (const Row& r : rows) {
    bool end = false;
    ASSERT_TRUE(c->Next(&end).ok());
    if (std::isnan(r.x)) EXPECT_EQ(Bits(back), qvds::kMissingBits);
    else EXPECT_EQ(Bits(back), Bits(r.x)) << r.line;
  }
}

// Values at the edges of the two forms: whole numbers below 2^53 are their
// digits, everything else the shortest round-trip text; each reads back bit
// for bit.
TEST_F(DsTest, AwkwardNumbersRoundTripBitForBit) {
  const double two53 = 9007199254740992.0;
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {1e-300, "1e-300"},
      {5e-324, "5e-324"},
      {1e15, "1000000000000000"},
      {1e16, "1e+16"},
      {two53, "9007199254740992"},
      {two53 + 2, "9007199254740994"},
      {two53 - 1, "9007199254740991"},
      {-(two53 - 1), "-9007199254740991"},
      {1e21, "1e+21"},
      {-0.0, "-0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {100000.0, "100000"},
      {1200000.0, "1200000"},
      {-300000.0, "-300000"},
      {1e300, "1e+300"},
      {123456.5, "123456.5"},
  };
  std::unique_ptr<Output> out;
  ASSERT_TRUE(session_.CreateOutput("edges", &out).ok());
  double x = 0;
  ASSERT_TRUE(out->AddVar("x", kNumeric, 8, &x).ok());
  ASSERT_TRUE(out->EndDeclare().ok());
  std::string want = "x\n";
  for (const auto& c : cases) {
    x = c.value;
    ASSERT_TRUE(out->Put().ok());
    want += std::string(c.text) + "\n";
  }
  ASSERT_TRUE(out->Close().ok());
  EXPECT_EQ(Read("edges.csv"), want);

  std::unique_ptr<Input> in;
  ASSERT_TRUE(session_.OpenInput("edges", &in).ok());
  ASSERT_EQ(in->Var(1)->type, kNumeric);
  std::unique_ptr<Cursor> cur;
  ASSERT_TRUE(in->OpenCursor(&cur).ok());
  double back = 0;
  ASSERT_TRUE(cur->Bind(1, &back, 8, kNumeric).ok());
  for (const auto& c : cases) {
    bool end = false;
    ASSERT_TRUE(cur->Next(&end).ok());
    ASSERT_FALSE(end);
    EXPECT_EQ(Bits(back), Bits(c.value)) << c.text;
  }
}

// The text a number is expected to have: the digits of a whole number below
// 2^53 in magnitude (-0 aside), else std::to_chars's shortest form.
std::string ExpectedText(double v) {
  char b[40];
  if (std::fabs(v) < 9007199254740992.0 && v == std::trunc(v) && !(v == 0 && std::signbit(v))) {
    std::snprintf(b, sizeof b, "%lld", static_cast<long long>(v));
    return b;
  }
  return std::string(b, std::to_chars(b, b + sizeof b, v).ptr);
}

// Whole numbers take a quicker way to their text. Rows of numbers only are
// formatted straight into the output buffer, and numbers met lately are
// copied from their earlier text: the rows are whole and in order across the
// buffer's flushes, and recurring numbers, -0 and 0 included, keep their own
// text.
TEST_F(DsTest, WholeNumbersAreWrittenAsTheirDigits) {
  std::unique_ptr<Output> out;
  ASSERT_TRUE(session_.CreateOutput("whole", &out).ok());
  double x = 0, y = 0;
  ASSERT_TRUE(out->AddVar("x", kNumeric, 8, &x).ok());
  ASSERT_TRUE(out->AddVar("y", kNumeric, 8, &y).ok());
  ASSERT_TRUE(out->EndDeclare().ok());
  std::vector<double> values = {0.0, -0.0};
  for (double p = 1; p < 1e17; p *= 10) {
    for (double m : {1.0, 2.0, 9.0, 10.0, 11.0, 12.5, 99.0, 100.0, 101.0, 120.0, 1234.0})
      for (double sign : {1.0, -1.0}) values.push_back(sign * m * p);
    values.push_back(p - 1);  // the most digits below each power
  }
  for (double v : {200000.0, 210000.0, 12000000.0, 120000000.0, 1230000.0, 123000.0}) values.push_back(v);
  for (int i = 0; i < 200000; ++i) values.push_back(i * 7919.0 - 5000);
  for (int i = 0; i < 5000; ++i) values.push_back((i * 37) % 101 - 50 + (i % 3 == 0 ? 0.5 : 0.0));  // recurring
  std::string want = "x,y\n";
  for (double v : values) {
    x = v;
    y = v / 8;
    ASSERT_TRUE(out->Put().ok());
    want += ExpectedText(x) + "," + ExpectedText(y) + "\n";
  }
  x = qvds::kMissing;  // an empty cell, and no text kept for it
  y = 3;
  ASSERT_TRUE(out->Put().ok());
  ASSERT_TRUE(out->Put().ok());
  want += ",3\n,3\n";
  ASSERT_TRUE(out->Close().ok());
  ASSERT_GT(want.size(), size_t{3} << 20);
  EXPECT_EQ(Read("whole.csv"), want);
}

TEST_F(DsTest, SingleVariableMissingValuesSurviveARoundTrip) {
  std::unique_ptr<Output> out;
  ASSERT_TRUE(session_.CreateOutput("one", &out).ok());
  double x;
  ASSERT_TRUE(out->AddVar("x", kNumeric, 8, &x).ok());
  ASSERT_TRUE(out->EndDeclare().ok());
  for (double v : {1.0, qvds::kMissing, 3.0}) {
    x = v;
    ASSERT_TRUE(out->Put().ok());
  }
  ASSERT_TRUE(out->Close().ok());
  std::unique_ptr<Input> in;
  ASSERT_TRUE(session_.OpenInput("one", &in).ok());
  EXPECT_EQ(Cells(*in), (std::vector<std::vector<std::string>>{{"1"}, {"."}, {"3"}}));
}

TEST_F(DsTest, RejectsBadDeclarations) {
  std::unique_ptr<Output> out;
  ASSERT_TRUE(session_.CreateOutput("decl", &out).ok());
  double x;
  char t[4];
  ASSERT_TRUE(out->AddVar("node_id", kNumeric, 8, &x).ok());
  Status s = out->AddVar("NODE_ID  ", kNumeric, 8, &x);
  EXPECT_EQ(s.code, QV_ARGERROR);
  EXPECT_NE(s.message.find("NODE_ID is declared twice"), std::string::npos) << s.message;
  EXPECT_NE(s.message.find("decl"), std::string::npos) << s.message;
  EXPECT_FALSE(out->AddVar("", kNumeric, 8, &x).ok());
  EXPECT_FALSE(out->AddVar("t", kCharacter, 0, t).ok());
  EXPECT_FALSE(out->AddVar("t", 3, 4, t).ok());
  EXPECT_FALSE(out->AddVar("t", kCharacter, 4, nullptr).ok());
  EXPECT_FALSE(out->Put().ok());  // declarations not ended
  EXPECT_TRUE(out->IsOpen());
  ASSERT_TRUE(out->ExpectVars(2).ok());
  s = out->EndDeclare();  // one declared, two announced
  EXPECT_EQ(s.code, QV_ARGERROR);
  EXPECT_NE(s.message.find("2 variables were announced and 1 declared"), std::string::npos) << s.message;
  EXPECT_FALSE(out->IsOpen());
  EXPECT_TRUE(Files().empty());
}

TEST_F(DsTest, AFailingCallKeepsThePreviousOutputAndLeavesNoTemporary) {
  Write("links.csv", "old\n1\n");
  double x = 123456.5;
  // Ended by the end of the call.
  {
    std::unique_ptr<Output> out;
    ASSERT_TRUE(session_.CreateOutput("LINKS", &out).ok());
    ASSERT_TRUE(out->AddVar("new", kNumeric, 8, &x).ok());
    ASSERT_TRUE(out->EndDeclare().ok());
    for (int i = 0; i < 200000; ++i) ASSERT_TRUE(out->Put().ok());  // past the write buffer
    EXPECT_EQ(session_.OpenOutputs(), 1);
    EXPECT_EQ(Files().size(), 2u);  // the target and a temporary
    session_.EndCall();
    EXPECT_EQ(session_.OpenOutputs(), 0);
    EXPECT_FALSE(out->IsOpen());
    EXPECT_FALSE(out->Put().ok());
    EXPECT_FALSE(out->Close().ok());
  }
  EXPECT_EQ(Files(), std::vector<std::string>{"links.csv"});
  EXPECT_EQ(Read("links.csv"), "old\n1\n");
  // Destroyed unclosed, and abandoned explicitly.
  for (bool destroy : {true, false}) {
    std::unique_ptr<Output> out;
    ASSERT_TRUE(session_.CreateOutput("links", &out).ok());
    ASSERT_TRUE(out->AddVar("new", kNumeric, 8, &x).ok());
    ASSERT_TRUE(out->EndDeclare().ok());
    ASSERT_TRUE(out->Put().ok());
    if (destroy) out.reset();
    else out->Abandon();
    EXPECT_EQ(Files(), std::vector<std::string>{"links.csv"});
    EXPECT_EQ(Read("links.csv"), "old\n1\n");
  }
}

TEST_F(DsTest, AnOutputThatCannotBeRenamedKeepsTheTarget) {
  std::unique_ptr<Output> out;
  // A directory in the way from the start is refused at once.
  ASSERT_EQ(::mkdir(PathOf("busy.csv").c_str(), 0700), 0);
  Status refused = session_.CreateOutput("busy", &out);
  EXPECT_EQ(refused.code, QV_IOERROR);
  EXPECT_NE(refused.message.find("Data set busy "), std::string::npos) << refused.message;
  EXPECT_EQ(Files(), std::vector<std::string>{"busy.csv"});
  ::rmdir(PathOf("busy.csv").c_str());
  session_.EndCall();
  // One that appears while the output is written makes the rename fail.
  ASSERT_TRUE(session_.CreateOutput("busy", &out).ok());
  ASSERT_EQ(::mkdir(PathOf("busy.csv").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(PathOf("busy.csv/x").c_str(), 0700), 0);
  double x = 1;
  ASSERT_TRUE(out->AddVar("x", kNumeric, 8, &x).ok());
  ASSERT_TRUE(out->EndDeclare().ok());
  ASSERT_TRUE(out->Put().ok());
  Status s = out->Close();
  EXPECT_EQ(s.code, QV_IOERROR);
  EXPECT_NE(s.message.find("Data set busy "), std::string::npos) << s.message;
  EXPECT_EQ(Files(), std::vector<std::string>{"busy.csv"});
  ::rmdir(PathOf("busy.csv/x").c_str());
  ::rmdir(PathOf("busy.csv").c_str());
}

// The outputs of a call replace their targets together or not at all: a
// rename refused after others succeeded (a directory appeared in the way of
// the last) puts back the earlier file of the first and removes the new
// file of the second, which had none; once the way is clear the same
// outputs all land and nothing is left beside them.
TEST_F(DsTest, ARefusedRenameInACommitPutsBackTheTargetsAlreadyReplaced) {
  double x = 7;
  for (bool clear : {false, true}) {
    Write("a.csv", "old a\n");
    ::unlink(PathOf("b.csv").c_str());
    std::vector<std::unique_ptr<Output>> outs(3);
    const char* names[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(session_.CreateOutput(names[i], &outs[i]).ok());
      ASSERT_TRUE(outs[i]->AddVar("x", kNumeric, 8, &x).ok());
      ASSERT_TRUE(outs[i]->EndDeclare().ok());
      ASSERT_TRUE(outs[i]->Put().ok());
      ASSERT_TRUE(outs[i]->Finish().ok());
    }
    if (!clear) {
      ASSERT_EQ(::mkdir(PathOf("c.csv").c_str(), 0700), 0);
      const Status s = session_.CommitCall();
      EXPECT_EQ(s.code, QV_IOERROR);
      EXPECT_EQ(s.message, "Data set c cannot be replaced: Is a directory.");
      session_.EndCall();
      EXPECT_EQ(Files(), (std::vector<std::string>{"a.csv", "c.csv"}));
      EXPECT_EQ(Read("a.csv"), "old a\n");
      ::rmdir(PathOf("c.csv").c_str());
    } else {
      ASSERT_TRUE(session_.CommitCall().ok());
      session_.EndCall();
      EXPECT_EQ(Files(), (std::vector<std::string>{"a.csv", "b.csv", "c.csv"}));
      for (const char* f : {"a.csv", "b.csv", "c.csv"}) EXPECT_EQ(Read(f), "x\n7\n") << f;
    }
  }
}

// Out of memory at every allocation through operator new of a call that
// writes two outputs over earlier files and one new one, from their
// creation to their commit: nothing throws out of the layer, the failure is
// QV_NOMEM, no temporary is left, and the targets are all new (the commit
// got through) or all as they were.
TEST_F(DsTest, OutOfMemoryAnywhereLeavesTheTargetsAllNewOrAllAsTheyWere) {
  // Long names, so that no path fits in a string's inline buffer.
  const std::vector<std::string> names = {"first_output_of_the_call", "second_output_of_the_call",
                                          "third_output_of_the_call"};
  double x = 0;
  char text[24] = "a value that needs room";
  qvk::CountOperatorNew(true);
  int64_t k = 1;
  for (; k < 5000; ++k) {
    Write(names[0] + ".csv", "old\n");
    Write(names[1] + ".csv", "old\n");
    ::unlink(PathOf(names[2] + ".csv").c_str());
    Status failed;
    bool threw = false;
    std::vector<std::unique_ptr<Output>> outs(names.size());
    qvk::SetFaultPlan({k, true, 0});
    try {
      for (size_t i = 0; i < names.size() && failed.ok(); ++i) {
        Output* o = nullptr;
        if (failed = session_.CreateOutput(names[i], &outs[i]); !failed.ok()) break;
        o = outs[i].get();
        if (failed = o->AddVar("x", kNumeric, 8, &x); !failed.ok()) break;
        if (failed = o->AddVar("label", kCharacter, sizeof text, text); !failed.ok()) break;
        if (failed = o->EndDeclare(); !failed.ok()) break;
        for (int row = 0; row < 3 && failed.ok(); ++row) {
          x = row;
          failed = o->Put();
        }
        if (failed.ok()) failed = o->Finish();
      }
      if (failed.ok()) failed = session_.CommitCall();
    } catch (...) {
      threw = true;
    }
    qvk::SetFaultPlan({});
    const bool done = failed.ok() && !threw;
    session_.EndCall();
    outs.clear();
    const std::string where = "failing from allocation " + std::to_string(k) + ": " + failed.message;
    ASSERT_FALSE(threw) << where;
    if (!done) {
      EXPECT_EQ(failed.code, QV_NOMEM) << where;
    }
    std::vector<std::string> files = {names[0] + ".csv", names[1] + ".csv"};
    if (done) files.push_back(names[2] + ".csv");
    std::sort(files.begin(), files.end());
    ASSERT_EQ(Files(), files) << where;
    for (size_t i = 0; i < files.size(); ++i)
      ASSERT_EQ(Read(names[i] + ".csv"), done ? "x,label\n0,a value that needs room\n1,a value that needs room\n"
                                                "2,a value that needs room\n"
                                              : "old\n")
          << names[i] << ", " << where;
    if (done) break;
  }
  qvk::CountOperatorNew(false);
  EXPECT_LT(k, 5000) << "the call never got through";
  EXPECT_GT(k, 10) << "the call allocates too little for the test to reach its steps";
}

#if defined(__SANITIZE_ADDRESS__)
// The operator new that the failure injection counts (linked here for the
// test above) hands its blocks to AddressSanitizer's own, so the sanitizer
// still reports a block given back otherwise than it was taken.
// The mismatches are deliberate: the compiler's own warning about them is off.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
TEST(DsOperatorNewTest, AddressSanitizerStillReportsADeleteThatDoesNotMatchItsNew) {
  qvk::CountOperatorNew(true);
  EXPECT_DEATH(::operator delete(::operator new[](16)), "alloc-dealloc-mismatch");
  EXPECT_DEATH(std::free(::operator new(16)), "alloc-dealloc-mismatch");
  qvk::CountOperatorNew(false);
}
#pragma GCC diagnostic pop
#endif

TEST_F(DsTest, OutputInAMissingDirectoryFails) {
  ASSERT_TRUE(session_.Libs().Assign("gone", PathOf("no/such")).ok());
  std::unique_ptr<Output> out;
  Status s = session_.CreateOutput("gone.x", &out);
  EXPECT_EQ(s.code, QV_IOERROR);
  EXPECT_NE(s.message.find("Data set gone.x cannot be created"), std::string::npos) << s.message;
  EXPECT_FALSE(out);
}

TEST_F(DsTest, ReadsAndWritesTheSameDataSetInOneCall) {
  Write("links.csv", "From,To,Label\n1,2,ab\n3,4,c\n");
  std::unique_ptr<Input> in;
  ASSERT_TRUE(session_.OpenInput("links", &in).ok());
  std::unique_ptr<Cursor> c;
  ASSERT_TRUE(in->OpenCursor(&c).ok());
  double from = 0;
  ASSERT_TRUE(c->Bind(1, &from, 8, kNumeric).ok());

  std::unique_ptr<Output> out;
  ASSERT_TRUE(session_.CreateOutput("LINKS", &out).ok());
  double sum = 0;
  const int32_t copy[] = {3, 2};
  ASSERT_TRUE(out->CopyVars(*c, copy).ok());
  EXPECT_FALSE(out->CopyVars(*c, std::span<const int32_t>(copy, 1)).ok());  // Label again
  EXPECT_FALSE(out->AddVar("label", kNumeric, 8, &sum).ok());
  ASSERT_TRUE(out->AddVar("sum", kNumeric, 8, &sum).ok());
  ASSERT_TRUE(out->EndDeclare().ok());
  for (;;) {
    bool end = false;
    ASSERT_TRUE(c->Next(&end).ok());
    if (end) break;
    sum += from;
    ASSERT_TRUE(out->Put().ok());
  }
  ASSERT_TRUE(out->Close().ok());
  EXPECT_EQ(Read("links.csv"), "Label,To,sum\nab,2,1\nc,4,4\n");
  // The open input still reads the data it was opened on.
  std::unique_ptr<Cursor> again;
  ASSERT_TRUE(in->OpenCursor(&again).ok());
  ASSERT_TRUE(again->Bind(1, &from, 8, kNumeric).ok());
  bool end = false;
  ASSERT_TRUE(again->Next(&end).ok());
  EXPECT_EQ(from, 1.0);
}

TEST_F(DsTest, NewOutputsFollowTheUmaskAndReplacementsKeepTheirMode) {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  double x = 1;
  auto writeOne = [&](const char* name) {
    std::unique_ptr<Output> out;
    ASSERT_TRUE(session_.CreateOutput(name, &out).ok());
    ASSERT_TRUE(out->AddVar("x", kNumeric, 8, &x).ok());
    ASSERT_TRUE(out->EndDeclare().ok());
    ASSERT_TRUE(out->Put().ok());
    ASSERT_TRUE(out->Close().ok());
  };
  writeOne("fresh");
  struct stat st;
  ASSERT_EQ(::stat(PathOf("fresh.csv").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  ASSERT_EQ(::chmod(PathOf("fresh.csv").c_str(), 0640), 0);
  writeOne("fresh");
  ASSERT_EQ(::stat(PathOf("fresh.csv").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Read("fresh.csv"), "x\n1\n");
}

TEST_F(DsTest, AnAbortRemovesTheTemporariesOfOpenOutputs) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child shares this test's directory
  Write("keep.csv", "old\n");
  auto abortWithOpenOutputs = [this] {
    Session s;
    s.Libs().SetWork(dir_);
    std::unique_ptr<Output> a, b;
    double x = 2;
    if (!s.CreateOutput("keep", &a).ok() || !s.CreateOutput("other", &b).ok()) std::_Exit(1);
    if (!a->AddVar("x", kNumeric, 8, &x).ok() || !a->EndDeclare().ok() || !a->Put().ok()) std::_Exit(1);
    qvk::Kernel()->qvAbort();
    std::_Exit(1);
  };
  EXPECT_EXIT(abortWithOpenOutputs(),
      ::testing::ExitedWithCode(qvk::kAbortExitStatus), "");
  EXPECT_EQ(Files(), std::vector<std::string>{"keep.csv"});
  EXPECT_EQ(Read("keep.csv"), "old\n");
}

}  // namespace

namespace {

// The parallel scan (a quote-free body split at line ends) gives what one
// scan in order gives: types, lengths, counts, and the first error's line.
TEST_F(DsTest, ParallelScanAgreesWithASequentialScan) {
  struct Case {
    const char* name;
    int badRow;        // row index that gets the fault, -1 none
    const char* fault; // the faulty row's text
  } cases[] = {
      {"clean", -1, ""},
      {"non-finite late", 4321, "7,inf,x"},
      {"non-finite early", 3, "7,-nan,x"},
      {"short row", 2999, "7,8"},
      {"long row", 17, "1,2,3,4"},
      {"text late", 4998, "abc,1,x"},
  };
  const size_t saved = qvds::csv::gParallelScanBytes;
  for (const Case& c : cases) {
    std::string text = "a,b,c\r\n";
    for (int i = 0; i < 5000; ++i) {
      if (i == c.badRow) text += std::string(c.fault) + "\n";
      else if (i % 97 == 0) text += "\n";  // a blank line
      else text += std::to_string(i) + "," + (i % 5 ? std::to_string(i * 0.5) : ".") + "," +
                   std::string(static_cast<size_t>(i % 13 + 1), 'v') + (i % 2 ? "\r\n" : "\n");
    }
    std::vector<std::string> got;
    for (size_t chunk : {size_t{1} << 30, size_t{1024}, size_t{1}}) {
      qvds::csv::gParallelScanBytes = chunk;
      Status s;
      std::unique_ptr<Input> in = Open(text, &s);
      std::string r = s.message;
      if (in) {
        r = std::to_string(in->ObsCount());
        for (int32_t i = 1; i <= in->VarCount(); ++i) {
          r.append(" ").append(std::to_string(in->Var(i)->type)).append(":").append(std::to_string(in->Var(i)->length));
          if (in->Var(i)->type == kCharacter) r.append(" ").append(in->NotNumeric(i).message);
        }
      }
      got.push_back(r);
    }
    qvds::csv::gParallelScanBytes = saved;
    EXPECT_EQ(got[0], got[1]) << c.name;
    EXPECT_EQ(got[0], got[2]) << c.name;
    if (c.badRow < 0) {
      EXPECT_EQ(got[0].substr(0, 17), "4948 1:8 1:8 2:13") << c.name;
    } else if (std::strcmp(c.name, "text late") == 0) {
      EXPECT_NE(got[0].find("observation 4947, line 5000, column 1 (variable a): the value \"abc\""), std::string::npos)
          << got[0];
    } else if (std::strcmp(c.name, "non-finite late") == 0) {
      // 45 blank lines come before it.
      EXPECT_NE(got[0].find("observation 4277, line 4323, column 2"), std::string::npos) << got[0];
    } else if (std::strcmp(c.name, "short row") == 0) {
      EXPECT_NE(got[0].find("observation 2969, line 3001:"), std::string::npos) << got[0];
    }
  }
}

}  // namespace

namespace {

// A cursor that parses ahead on worker threads reads what a cursor in order
// reads: values, observation numbers, lines, copies into outputs, a variable
// bound after the first observation, and an early stop.
TEST_F(DsTest, PrefetchingCursorAgreesWithAnOrderedOne) {
  std::string text = "id,w,name\n";
  for (int i = 0; i < 3000; ++i) {
    if (i % 50 == 7) text += "\r\n";  // blank lines shift the line numbers
    text += std::to_string(i) + "," + (i % 9 ? std::to_string(i * 0.25) : "") + ",n" + std::to_string(i % 77) +
            (i % 2 ? "\r\n" : "\n");
  }
  struct Seen {
    std::vector<std::string> rows;
    std::string copied;
  };
  auto readAll = [&](size_t minBytes, size_t blockBytes, int rebindAt) {
    const size_t savedMin = qvds::csv::gPrefetchMinBytes, savedBlock = qvds::csv::gPrefetchBlockBytes,
                 savedScan = qvds::csv::gParallelScanBytes;
    qvds::csv::gPrefetchMinBytes = minBytes;
    qvds::csv::gPrefetchBlockBytes = blockBytes;
    qvds::csv::gParallelScanBytes = 1;  // so the scan checks for quotes
    Seen seen;
    std::unique_ptr<Input> in = Open(text);
    std::unique_ptr<Cursor> c;
    EXPECT_TRUE(in->OpenCursor(&c).ok());
    double id = -1, w = -1;
    char name[4];
    EXPECT_TRUE(c->Bind(1, &id, 8, kNumeric).ok());
    EXPECT_TRUE(c->Bind(3, name, 4, kCharacter).ok());
    std::unique_ptr<Output> out;
    EXPECT_TRUE(session_.CreateOutput("copy", &out).ok());
    const int32_t which[] = {3, 2};
    EXPECT_TRUE(out->CopyVars(*c, which).ok());
    EXPECT_TRUE(out->EndDeclare().ok());
    for (int k = 0;; ++k) {
      if (k == rebindAt) {
        EXPECT_TRUE(c->Bind(2, &w, 8, kNumeric).ok());
      }
      bool end = false;
      Status s = c->Next(&end);
      EXPECT_TRUE(s.ok()) << s.message;
      if (!s.ok() || end) break;
      EXPECT_EQ(c->AtEnd(), c->ObsNumber() == in->ObsCount());
      char b[128];
      std::snprintf(b, sizeof b, "%lld@%lld %g %g %.4s", static_cast<long long>(c->ObsNumber()),
                    static_cast<long long>(c->Line()), id, qvds::IsMissing(w) ? -2.0 : w, name);
      seen.rows.push_back(b);
      if (k % 3 == 0) {
        EXPECT_TRUE(out->Put().ok());
      }
      if (k == 2500) break;  // stop early with blocks still in flight
    }
    EXPECT_TRUE(out->Close().ok());
    seen.copied = Read("copy.csv");
    c.reset();
    qvds::csv::gPrefetchMinBytes = savedMin;
    qvds::csv::gPrefetchBlockBytes = savedBlock;
    qvds::csv::gParallelScanBytes = savedScan;
    return seen;
  };
  for (int rebindAt : {0, 1000}) {
    Seen ordered = readAll(size_t{1} << 40, 1, rebindAt);
    for (size_t block : {size_t{1}, size_t{100}, size_t{4096}}) {
      Seen ahead = readAll(0, block, rebindAt);
      EXPECT_EQ(ahead.rows, ordered.rows) << "block " << block << ", rebind at " << rebindAt;
      EXPECT_EQ(ahead.copied, ordered.copied) << "block " << block;
    }
    ASSERT_EQ(ordered.rows.size(), 2501u);
    // One blank line before it; w is missing there, or not yet bound.
    EXPECT_EQ(ordered.rows[9], rebindAt == 0 ? "10@12 9 -2 n9  " : "10@12 9 -1 n9  ");
  }
}

}  // namespace

namespace {

// A file that changes under a read ends it with "changed while it was
// read", never a signal: a truncation takes away mapped pages (the read goes
// on over zeros and stops at the next row), a write or a removal is seen
// when the read reaches the end, both in order and ahead on threads.
TEST_F(DsTest, AnInputChangedWhileReadEndsTheReadWithAnError) {
  std::string text = "id,name\n";
  for (int i = 0; i < 20000; ++i) text += std::to_string(i) + ",n" + std::to_string(i % 97) + "\n";
  struct Change {
    const char* name;
    const char* cause;
  } changes[] = {
      {"truncated", "(it was truncated)"},
      {"emptied", "(it was truncated)"},
      {"overwritten", "(it was written)"},
      {"appended", "(it was written)"},
      {"removed", "(it was removed)"},
  };
  const size_t savedMin = qvds::csv::gPrefetchMinBytes, savedBlock = qvds::csv::gPrefetchBlockBytes,
               savedScan = qvds::csv::gParallelScanBytes;
  for (bool ahead : {false, true}) {
    qvds::csv::gPrefetchMinBytes = ahead ? 0 : size_t{1} << 40;
    qvds::csv::gPrefetchBlockBytes = 4096;
    qvds::csv::gParallelScanBytes = 1;  // so the scan checks for quotes
    for (const Change& c : changes) {
      SCOPED_TRACE(std::string(c.name) + (ahead ? ", ahead" : ", in order"));
      std::unique_ptr<Input> in = Open(text);
      ASSERT_TRUE(in);
      std::unique_ptr<Cursor> cur;
      ASSERT_TRUE(in->OpenCursor(&cur).ok());
      double id = 0;
      char name[4];
      ASSERT_TRUE(cur->Bind(1, &id, 8, kNumeric).ok());
      ASSERT_TRUE(cur->Bind(2, name, 4, kCharacter).ok());
      bool end = false;
      for (int k = 0; k < 10; ++k) ASSERT_TRUE(cur->Next(&end).ok());
      const std::string path = PathOf("in.csv");
      if (std::strcmp(c.name, "truncated") == 0) {
        ASSERT_EQ(::truncate(path.c_str(), 5000), 0);
      } else if (std::strcmp(c.name, "emptied") == 0) {
        ASSERT_EQ(::truncate(path.c_str(), 0), 0);
      } else if (std::strcmp(c.name, "overwritten") == 0) {
        // The same size and shape, other values: only the time tells, set
        // apart here from the clock's granularity.
        std::string other = text;
        std::replace(other.begin(), other.end(), 'n', 'm');
        std::ofstream(path, std::ios::binary | std::ios::in) << other;
        const struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
      } else if (std::strcmp(c.name, "appended") == 0) {
        std::ofstream(path, std::ios::binary | std::ios::app) << "20000,n1\n";
      } else {
        ASSERT_EQ(::unlink(path.c_str()), 0);
      }
      Status s;
      int64_t rows = 10;
      while ((s = cur->Next(&end)).ok() && !end) ++rows;
      EXPECT_FALSE(s.ok()) << rows << " rows";
      EXPECT_EQ(s.code, QV_IOERROR);
      EXPECT_NE(s.message.find("Data set in (file " + path + ") changed while it was read " + c.cause),
                std::string::npos)
          << s.message;
      // A copy of the current row's value fails the same way once pages are gone.
      if (std::strcmp(c.name, "emptied") == 0 && !ahead) {
        char back[4];
        EXPECT_FALSE(cur->Fill(2, back, 4, kCharacter).ok());
      }
    }
  }
  qvds::csv::gPrefetchMinBytes = savedMin;
  qvds::csv::gPrefetchBlockBytes = savedBlock;
  qvds::csv::gParallelScanBytes = savedScan;
}

// The handler takes only the faults of inputs' mappings: any other SIGBUS
// still ends the process (under AddressSanitizer, whose handler was there
// before, through its report).
#if defined(__SANITIZE_ADDRESS__)
#define EXPECT_BUS_DEATH(statement) EXPECT_DEATH(statement, "AddressSanitizer: BUS")
#else
#define EXPECT_BUS_DEATH(statement) EXPECT_EXIT(statement, ::testing::KilledBySignal(SIGBUS), "")
#endif
TEST_F(DsTest, OtherBusErrorsStillEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::unique_ptr<Input> in = Open("a\n1\n");
  ASSERT_TRUE(in);
  EXPECT_BUS_DEATH(::raise(SIGBUS));
  auto touchLostPage = [this] {
    const std::string path = PathOf("other.bin");
    std::ofstream(path, std::ios::binary) << std::string(8192, 'x');
    const int fd = ::open(path.c_str(), O_RDONLY);
    auto* m = static_cast<volatile const char*>(::mmap(nullptr, 8192, PROT_READ, MAP_PRIVATE, fd, 0));
    (void)::truncate(path.c_str(), 0);
    std::_Exit(m[4096] == 'x' ? 1 : 2);
  };
  EXPECT_BUS_DEATH(touchLostPage());
  ::unlink(PathOf("other.bin").c_str());
}

// Random tables written through an output read back as written: text with
// separators, quotes, line ends and blanks, numbers of every magnitude and
// sign, and missing values.
TEST_F(DsTest, RandomTablesRoundTrip) {
  std::mt19937 rng(7);
  const std::string alphabet = "ab ,\"\n\r;x\xC3\xA9";
  for (int round = 0; round < 20; ++round) {
    const int nvars = 1 + static_cast<int>(rng() % 4), nrows = static_cast<int>(rng() % 40);
    std::vector<int32_t> types, lengths;
    for (int v = 0; v < nvars; ++v) {
      types.push_back(rng() % 2 ? kNumeric : kCharacter);
      lengths.push_back(types.back() == kNumeric ? 8 : 1 + static_cast<int32_t>(rng() % 12));
    }
    std::vector<std::vector<double>> num(nrows, std::vector<double>(nvars));
    std::vector<std::vector<std::string>> text(nrows, std::vector<std::string>(nvars));
    for (int r = 0; r < nrows; ++r)
      for (int v = 0; v < nvars; ++v) {
        if (types[v] == kNumeric) {
          const unsigned k = rng() % 6;
          num[r][v] = k == 0 ? qvds::kMissing
                    : k == 1 ? static_cast<double>(static_cast<int32_t>(rng()))
                             : std::ldexp(static_cast<double>(rng()) - 2147483648.0, static_cast<int>(rng() % 200) - 100);
        } else {
          std::string& t = text[r][v];
          const size_t len = rng() % (lengths[v] + 1);
          for (size_t i = 0; i < len; ++i) t += alphabet[rng() % alphabet.size()];
          if (r == 0 || rng() % 2) {  // a leading letter; row 0 has one in every text column
            t.resize(std::max<size_t>(t.size(), 1));
            t[0] = 'x';
          }
          t.resize(std::min<size_t>(t.size(), lengths[v]));
        }
      }
    std::unique_ptr<Output> out;
    ASSERT_TRUE(session_.CreateOutput("rnd", &out).ok());
    std::vector<double> slot(nvars);
    std::vector<std::string> buf(nvars);
    for (int v = 0; v < nvars; ++v) {
      buf[v].assign(lengths[v], ' ');
      ASSERT_TRUE(out->AddVar(std::string("v").append(std::to_string(v)), types[v], lengths[v],
                              types[v] == kNumeric ? static_cast<const void*>(&slot[v]) : buf[v].data())
                      .ok());
    }
    ASSERT_TRUE(out->EndDeclare().ok());
    for (int r = 0; r < nrows; ++r) {
      for (int v = 0; v < nvars; ++v) {
        slot[v] = num[r][v];
        std::fill(buf[v].begin(), buf[v].end(), ' ');
        std::copy(text[r][v].begin(), text[r][v].end(), buf[v].begin());
      }
      ASSERT_TRUE(out->Put().ok());
    }
    ASSERT_TRUE(out->Close().ok());

    std::unique_ptr<Input> in;
    ASSERT_TRUE(session_.OpenInput("rnd", &in).ok());
    ASSERT_EQ(in->ObsCount(), nrows) << round;
    ASSERT_EQ(in->VarCount(), nvars);
    std::unique_ptr<Cursor> c;
    ASSERT_TRUE(in->OpenCursor(&c).ok());
    std::vector<std::string> back(nvars);
    for (int v = 0; v < nvars; ++v) {
      if (nrows == 0) break;
      const qvds::VarDesc* d = in->Var(v + 1);
      if (types[v] == kNumeric && d->type == kNumeric) {
        ASSERT_TRUE(c->Bind(v + 1, &slot[v], 8, kNumeric).ok());
      } else {
        ASSERT_EQ(d->type, kCharacter) << round << " var " << v;
        back[v].assign(d->length, '?');
        ASSERT_TRUE(c->Bind(v + 1, back[v].data(), d->length, kCharacter).ok());
      }
    }
    for (int r = 0; r < nrows; ++r) {
      bool end = false;
      ASSERT_TRUE(c->Next(&end).ok());
      for (int v = 0; v < nvars; ++v) {
        if (types[v] == kNumeric) {
          if (qvds::IsMissing(num[r][v])) EXPECT_EQ(Bits(slot[v]), qvds::kMissingBits);
          else EXPECT_EQ(Bits(slot[v]), Bits(num[r][v])) << round << " row " << r;
        } else {
          std::string want = text[r][v];
          while (!want.empty() && want.back() == ' ') want.pop_back();
          std::string got = back[v];
          while (!got.empty() && got.back() == ' ') got.pop_back();
          EXPECT_EQ(got, want) << round << " row " << r << " var " << v;
        }
      }
    }
    in.reset();
    ::unlink(PathOf("rnd.csv").c_str());
  }
}

}  // namespace
