// The input readers run through the real nodrix program: DATA_LINKS by ids
// and by labels, DATA_NODES with ids, labels and clusters, and the messages
// of every input rule, on small CSV fixtures written per test.
#include <gtest/gtest.h>

#include "common/nodrix_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace nodrix_test;

class Readers : public ProgramTest {
 protected:
  // Every fixture goes through this helper, so a data set named "links" in a program is the file
  // links.csv, and the name in the program and on disk differ only by the .csv suffix.
  void Write(const std::string& member, const std::string& text) { WriteFile(member + ".csv", text); }

  // Expects a successful read with the node and link counts of the thin graph.
  void ExpectCounts(const std::string& program, int nodes, int links) {
    Outcome r = Nodrix(program);
    EXPECT_EQ(r.status, 0) << program << "\n" << r.log;
    // The trailing ".\n" pins the whole number, so an expected count of 3 cannot match a log that
    // reports 30.
    EXPECT_TRUE(Has(r.log, "NOTE: The number of nodes in DATA_LINKS is " + std::to_string(nodes) + ".\n"))
        << program << "\n" << r.log;
    EXPECT_TRUE(Has(r.log, "NOTE: The number of links in DATA_LINKS is " + std::to_string(links) + ".\n"))
        << program << "\n" << r.log;
    // A run can end with status 0 and still have logged an error, so the log is checked for ERROR
    // on its own.
    EXPECT_FALSE(Has(r.log, "ERROR")) << r.log;
  }

};

// By ids, the node count is the highest id plus one, not the number of ids seen. In the first case
// the ids 0, 1, 2 and 4 give 5 nodes, with 3 unused. By labels, each distinct label is one node
// and every row is one link. Four rows over A, B and C give 3 nodes and 4 links, so the repeated
// A,B is counted twice.
TEST_F(Readers, LinksByIdsAndByLabels) {
  // The field is named links_ because links already holds the CSV text of the case.
  struct Case {
    const char* name;
    const char* links;
    int nodes, links_;
  } cases[] = {
      {"ids", "from_id,to_id\n0,1\n1,2\n4,2\n", 5, 3},
      {"ids with every value column", "from_id,to_id,weight,weight2,lower,upper\n0,1,2,3,0,5\n1,0,.,,,\n", 2, 2},
      {"ids in upper case names", "FROM_ID,TO_ID\n0,1\n", 2, 1},
      {"text labels", "from_label,to_label\nA,B\nB,C\nC,A\nA,B\n", 3, 4},
      {"labels with trailing blanks", "from_label,to_label\n\"A  \",B\nA,\"B \"\n", 2, 2},
      {"numeric labels", "from_label,to_label\n10,20\n20,30.5\n", 3, 2},
      {"a self link on a new label", "from_label,to_label\nX,X\n", 1, 1},
  };
  // Each case writes its own links.csv and runs the same program. SCOPED_TRACE puts the case name
  // on any failure inside the loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("links", c.links);
    ExpectCounts("NODRIX DATA_LINKS=links LOGLEVEL=1;", c.nodes, c.links_);
  }
}

// By ids the row 0,7 would give 8 nodes (0 through 7). The expected count of 2 shows that only the
// labels A and B were read.
TEST_F(Readers, IdsAndLabelsTogetherWarnAndUseTheLabels) {
  Write("links", "from_id,to_id,from_label,to_label\n0,7,A,B\n");
  Outcome r = Nodrix("NODRIX DATA_LINKS=links LOGLEVEL=1;");
  EXPECT_EQ(r.status, 0) << r.log;
  EXPECT_TRUE(Has(r.log, "WARNING: The DATA_LINKS data has both FROM_ID/TO_ID variables and FROM_LABEL/TO_LABEL "
                         "variables. The FROM_ID/TO_ID variables will be ignored.\n"))
      << r.log;
  EXPECT_TRUE(Has(r.log, "The number of nodes in DATA_LINKS is 2.\n")) << r.log;
}

// A real graph with text labels: the counts networkx reports for it.
TEST_F(Readers, LesMiserablesByLabelsMatchesNetworkx) {
  // READERS_TEST_DATA_DIR must expand to a string literal, because it is joined to "/" by
  // adjacent-literal concatenation.
  const std::string data = READERS_TEST_DATA_DIR "/";
  std::istringstream counts(Slurp(data + "readers_lesmis_counts.csv"));
  std::string header, row;
  std::getline(counts, header);
  std::getline(counts, row);
  ASSERT_EQ(header, "nodes,links");
  // Reads the single row of the counts file: the text before the first comma is the node count and
  // the text after it is the link count. A row such as "77,254" gives 77 and 254. std::stoi throws
  // if either part is not a number, which fails the test.
  const int nodes = std::stoi(row.substr(0, row.find(','))), links = std::stoi(row.substr(row.find(',') + 1));
  // The label data is copied into the work directory as lesmis.csv, so the program reads it as the
  // data set lesmis.
  Write("lesmis", Slurp(data + "readers_lesmis_labels.csv"));
  ExpectCounts("NODRIX DATA_LINKS=lesmis LOGLEVEL=1;", nodes, links);
}

// DATA_NODES fixes the node set before the links are read. Ids 0 and 1 both carry label A, and the
// link A,B adds B as a third node. Isolated ids 0 to 3 count as 4 nodes even though only 0 and 1
// are linked. The node labels 5 and 6, plus 7 from the links, give 3 nodes.
TEST_F(Readers, NodesDefineTheNodes) {
  struct Case {
    const char* name;
    const char* nodes;
    const char* links;
    int nodeCount, linkCount;
  } cases[] = {
      // A repeated label keeps its node; a new link label is one more node.
      {"repeated label on the highest id", "id,label\n0,A\n1,A\n", "from_label,to_label\nA,B\n", 3, 1},
      {"isolated nodes by id", "id\n0\n1\n2\n3\n", "from_id,to_id\n0,1\n", 4, 1},
      {"nodes in any order, with weights and clusters", "id,weight,cluster\n2,1.5,0\n0,.,1\n1,3,1\n",
       "from_id,to_id\n0,2\n", 3, 1},
      {"labels without ids", "label\nA\nB\nC\n", "from_label,to_label\nC,A\n", 3, 1},
      {"numeric labels with ids", "id,label\n0,5\n1,6\n", "from_label,to_label\n5,6\n6,7\n", 3, 2},
  };
  // Both files are rewritten in every case, so no DATA_NODES from an earlier case carries over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("nodes", c.nodes);
    Write("links", c.links);
    ExpectCounts("NODRIX DATA_LINKS=links DATA_NODES=nodes LOGLEVEL=1;", c.nodeCount, c.linkCount);
  }
}

// An engine message raised while reading prints its catalogue text, not its code.
TEST_F(Readers, EngineWarningsPrintInWords) {
  // This is the same fixture as the repeated-label case above, run without LOGLEVEL. Label A is
  // shared by ids 0 and 1, which raises the duplicate warning whose wording is checked.
  Write("nodes", "id,label\n0,A\n1,A\n");
  Write("links", "from_label,to_label\nA,B\n");
  const Outcome r = Nodrix("NODRIX DATA_LINKS=links DATA_NODES=nodes;");
  EXPECT_EQ(r.status, 0) << r.log;
  EXPECT_TRUE(Has(r.log, "WARNING: Node A is a duplicate and will be ignored.")) << r.log;
  // A raw "Message 0x" code in the log would mean the catalogue text was not found.
  EXPECT_FALSE(Has(r.log, "Message 0x")) << r.log;
}

// Every input rule: the data sets, and the message the call stops with.
TEST_F(Readers, InputRulesStopTheCallWithTheirMessage) {
  // Each case must end the call with status 1, its own message, and an error status macro.
  // Messages about a file start at "links.csv)" or "nodes.csv)", so the work directory path is
  // left out of the match.
  struct Case {
    const char* name;
    const char* links;
    const char* nodes;  // null: no DATA_NODES
    const char* message;
  } cases[] = {
      {"label types differ", "from_label,to_label\n1,A\n", nullptr,
       "ERROR: In the DATA_LINKS data set, the variable FROM_LABEL and TO_LABEL must be of the same type.\n"},
      {"no ids and no labels", "from_id,to_label\n0,A\n", nullptr,
       "ERROR: The DATA_LINKS data set must have at least the variable FROM_ID and TO_ID or FROM_LABEL and "
       "TO_LABEL. The header reads 2 variables: \"from_id\", \"to_label\". Name the columns"},
      {"character weight", "from_id,to_id,weight\n0,1,heavy\n", nullptr,
       "links.csv), observation 1, line 2, column 3 (variable weight): the value \"heavy\" is not a number"},
      {"character id", "from_id,to_id\n0,x\n", nullptr,
       "links.csv), observation 1, line 2, column 2 (variable to_id): the value \"x\" is not a number"},
      {"missing id", "from_id,to_id\n0,1\n1,.\n", nullptr,
       "ERROR: DATA_LINKS has a missing identifier at observation 2.\n"},
      {"negative id", "from_id,to_id\n0,1\n-1,2\n", nullptr,
       "ERROR: The DATA_LINKS data set variable from_id has the node identifier -1 at observation 2, but node "
       "identifiers run from 0 to 2147483646.\n"},
      {"id above the int range", "from_id,to_id\n0,3e9\n", nullptr,
       "ERROR: The DATA_LINKS data set variable to_id has the node identifier 3000000000 at observation 1, but node "
       "identifiers run from 0 to 2147483646.\n"},
      {"id at the largest int", "from_id,to_id\n2147483647,0\n", nullptr,
       "ERROR: The DATA_LINKS data set variable from_id has the node identifier 2147483647 at observation 1, but "
       "node identifiers run from 0 to 2147483646.\n"},
      {"link id not among the nodes", "from_id,to_id\n0,2\n", "id\n0\n1\n",
       "ERROR: The DATA_LINKS data set has a link with a node that is not defined in DATA_NODES.\n"},
      {"negative link id with nodes", "from_id,to_id\n-1,0\n", "id\n0\n1\n",
       "ERROR: The DATA_LINKS data set has a link with a node that is not defined in DATA_NODES.\n"},
      {"node id twice", "from_id,to_id\n0,1\n", "id\n0\n1\n1\n",
       "ERROR: For the DATA_NODES data set, the only format supported is ID = 0 ... <number of nodes>-1 (node 1 "
       "appears more than once).\n"},
      {"node id out of range", "from_id,to_id\n0,1\n", "id\n0\n2\n",
       "ERROR: For the DATA_NODES data set, the only format supported is ID = 0 ... <number of nodes>-1 (ID=2).\n"},
      {"missing node id", "from_id,to_id\n0,1\n", "id\n0\n.\n",
       "ERROR: The DATA_NODES (or DATA_NODES_SUB) data set has a missing entry at observation 2.\n"},
      {"cluster ids with a gap", "from_id,to_id\n0,1\n", "id,cluster\n0,0\n1,2\n2,2\n",
       "ERROR: For the DATA_NODES data set, the only format supported is CLUSTER = 0 ... <number of clusters>-1 "
       "(cluster 1 is missing).\n"},
      {"cluster index too large", "from_id,to_id\n0,1\n", "id,cluster\n0,0\n1,2\n",
       "ERROR: The CLUSTER identifier index (2) cannot be larger than (or equal to) the number of nodes defined in "
       "DATA_NODES (2).\n"},
      {"negative cluster index", "from_id,to_id\n0,1\n", "id,cluster\n0,0\n1,-1\n",
       "ERROR: The CLUSTER identifier index (-1) cannot be less than 0.\n"},
      {"missing cluster", "from_id,to_id\n0,1\n", "id,cluster\n0,0\n1,.\n",
       "ERROR: The DATA_NODES (or DATA_NODES_SUB) data set has a missing entry at observation 2.\n"},
      {"link beyond the nodes of a data set without ids", "from_id,to_id\n0,1\n", "cluster\n0\n",
       "ERROR: The DATA_LINKS data set has a link with a node that is not defined in DATA_NODES.\n"},
      {"no nodes", "from_id,to_id\n0,1\n", "id\n",
       "ERROR: The DATA_NODES data set has no observations.\n"},
      {"character node weight", "from_id,to_id\n0,1\n", "id,weight\n0,x\n",
       "nodes.csv), observation 1, line 2, column 2 (variable weight): the value \"x\" is not a number"},
      {"character labels against numeric node labels", "from_label,to_label\nA,B\n", "id,label\n0,1\n1,2\n",
       "ERROR: The DATA_LINKS data set has character labels, but the DATA_NODES data set does not. The node formats "
       "must match.\n"},
      {"numeric labels against character node labels", "from_label,to_label\n1,2\n", "id,label\n0,ABCDEFGHIJ\n",
       "ERROR: The DATA_LINKS data set has numeric labels, but the DATA_NODES data set does not. The node formats "
       "must match.\n"},
      {"ids against nodes by label", "from_id,to_id\n0,1\n", "label\nA\nB\n",
       "ERROR: The DATA_LINKS data set has numeric identifiers, but the DATA_NODES data set does not. The node "
       "formats must match.\n"},
      {"node labels shorter than link labels", "from_label,to_label\nLONGNAME,B\n", "id,label\n0,A\n1,B\n",
       "ERROR: The length of the labels in DATA_NODES are smaller than the length of the labels in DATA_LINKS.\n"},
  };
  // The program is built per case. DATA_NODES is named only when the case has nodes text, and a
  // nodes.csv left by an earlier case is then not read.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("links", c.links);
    std::string program = "NODRIX DATA_LINKS=links";
    if (c.nodes != nullptr) {
      Write("nodes", c.nodes);
      program += " DATA_NODES=nodes";
    }
    Outcome r = Nodrix(program + ";");
    EXPECT_EQ(r.status, 1) << r.log;
    EXPECT_TRUE(Has(r.log, c.message)) << r.log;
    // The macro output is compared whole, so it must hold exactly the one STATUS=ERROR line and
    // nothing else.
    EXPECT_EQ(r.macros, "_QZNODRIXST_=STATUS=ERROR\n") << r.log;
  }
}

// A links data set the reader cannot take: the message shows the header as
// it was split and points at the likely cause; a value that is not a number
// is named with its row, and nothing else is said before it.
TEST_F(Readers, MessagesShowTheHeaderAsReadAndTheRowOfABadValue) {
  // Each case lists fragments that must all appear in the log. A single fragment can be the full
  // message, as in the semicolon case, or a piece of it.
  struct Case {
    const char* name;
    const char* links;
    std::vector<const char*> parts;
  } cases[] = {
      {"semicolons", "from_id;to_id;weight\n0;1;2\n",
       {"The header reads 1 variable: \"from_id;to_id;weight\". It holds semicolons and no comma: is the file "
        "separated by semicolons? Name the columns from_id and to_id (node numbers) or from_label and to_label (node "
        "labels), in any case, or name them with DATA_LINKS_VAR; values are separated by commas, and lines end in "
        "LF or CRLF.\n"}},
      {"tabs", "from_label\tto_label\nA\tB\n", {"1 variable: \"from_label\\tto_label\". It holds tabs"}},
      {"CR line ends", "from_id,to_id\r0,1\r1,2\r",
       {"4 variables: \"from_id\", \"to_id\\r0\", \"1\\r1\", \"2\". It holds a CR that no LF follows"}},
      {"blanks before the names", "from_id, to_id\n0,1\n",
       {"\"from_id\", \" to_id\". The name \" to_id\" has blanks or tabs around it"}},
      {"hexadecimal id", "from_id,to_id\n0,1\n0x10,2\n",
       {"ERROR: Data set links (file ", "links.csv), observation 2, line 3, column 1 (variable from_id): the value "
        "\"0x10\" is not a number, and the variable is read as numbers; the header reads 2 variables: \"from_id\", "
        "\"to_id\". Write each value of from_id as a decimal number (such as 12, -0.5 or 1e6; 0x10 is written 16) "
        "or as a missing value (. or an empty field), or read another variable.\n"}},
      {"a bad weight after good rows", "from_id,to_id,weight\n0,1,2\n\n1,2,3\n2,3,abc\n3,4,def\n",
       {"observation 3, line 5, column 3 (variable weight): the value \"abc\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("links", c.links);
    const Outcome r = Nodrix("NODRIX DATA_LINKS=links OUT_NODES=n; CONCOMP;");
    EXPECT_EQ(r.status, 1) << r.log;
    for (const char* p : c.parts) EXPECT_TRUE(Has(r.log, p)) << r.log;
    // The first and last positions of "ERROR: " agree only when it appears at most once, so a
    // second error line fails the case.
    EXPECT_EQ(r.log.find("ERROR: "), r.log.rfind("ERROR: ")) << r.log;  // one error line
  }
}

// BY_CLUSTER takes its subgraphs from the CLUSTER variable of DATA_NODES:
// without DATA_NODES, and with a DATA_NODES that has no such variable, the
// call stops with a message that says which of the two it is.
TEST_F(Readers, ByClusterWithoutClustersSaysWhatIsMissing) {
  // A three-node cycle, with a nodes file that has ids but no cluster column.
  Write("links", "from_id,to_id\n0,1\n1,2\n2,0\n");
  Write("nodes", "id\n0\n1\n2\n");
  for (const char* statement : {"CENTRALITY DEGREE=OUT BY_CLUSTER", "COMMUNITY BY_CLUSTER", "SUMMARY BY_CLUSTER"}) {
    SCOPED_TRACE(statement);
    // The statement word before the first blank: "CENTRALITY DEGREE=OUT BY_CLUSTER" gives
    // "CENTRALITY". The first message quotes it as "(CENTRALITY BY_CLUSTER)".
    const std::string name = std::string(statement).substr(0, std::string(statement).find(' '));
    Outcome r = Nodrix(std::string("NODRIX DATA_LINKS=links OUT_NODES=o GRAPH_INTERNAL_FORMAT=THIN; ") + statement + ";");
    EXPECT_EQ(r.status, 1) << r.log;
    EXPECT_TRUE(Has(r.log, "ERROR: The BY_CLUSTER decomposition has been requested (" + name +
                               " BY_CLUSTER), but the call gives no DATA_NODES data set, whose CLUSTER variable "
                               "defines the subgraphs. Give DATA_NODES= a data set with the variables id and "
                               "cluster, or drop BY_CLUSTER.\n"))
        << r.log;
    // The second run gives DATA_NODES without a CLUSTER variable. Its message differs from the
    // first and does not name the statement.
    r = Nodrix(std::string("NODRIX DATA_LINKS=links DATA_NODES=nodes OUT_NODES=o GRAPH_INTERNAL_FORMAT=THIN; ") +
               statement + ";");
    EXPECT_EQ(r.status, 1) << r.log;
    EXPECT_TRUE(Has(r.log, "ERROR: The BY_CLUSTER decomposition has been requested, but there is no CLUSTER variable "
                           "defined in DATA_NODES.\n"))
        << r.log;
  }
}

// A DATA_LINKS of a header only: without DATA_NODES there is no graph and the
// call stops; with DATA_NODES the graph is its nodes without links, by ids or
// by labels (the empty label columns take the labels of DATA_NODES).
TEST_F(Readers, AHeaderOnlyLinksDataSetRunsOnTheNodesOfDataNodes) {
  // rows is the text RowsText makes of the OUT_NODES output. In the label cases it carries the
  // DATA_NODES labels in their file order.
  struct Case {
    const char* name;
    const char* links;
    const char* nodes;  // null: no DATA_NODES
    const char* rows;   // OUT_NODES, or null when the call stops
  } cases[] = {
      {"ids without nodes", "from_id,to_id\n", nullptr, nullptr},
      {"labels without nodes", "from_label,to_label\n", nullptr, nullptr},
      {"ids", "from_id,to_id\n", "id\n0\n1\n2\n", "0,0;1,1;2,2;"},
      {"text labels", "from_label,to_label\n", "label\nAnne\nB\n", "0,Anne,0;1,B,1;"},
      {"text labels with ids", "from_label,to_label\n", "id,label\n0,A\n1,B\n", "0,A,0;1,B,1;"},
      {"numeric labels", "from_label,to_label\n", "label\n5\n6\n", "0,5,0;1,6,1;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("links", c.links);
    std::string program = "NODRIX DATA_LINKS=links OUT_NODES=o";
    if (c.nodes != nullptr) {
      Write("nodes", c.nodes);
      program += " DATA_NODES=nodes";
    }
    // Removing o.csv before each run lets Exists("o") in a stopping case see only this run's
    // output. std::remove on a missing file just returns nonzero, and that result is not checked.
    std::remove((dir_ + "/o.csv").c_str());
    const Outcome r = Nodrix(program + "; CONCOMP;");
    if (c.rows == nullptr) {
      EXPECT_EQ(r.status, 1) << r.log;
      EXPECT_TRUE(Has(r.log, "ERROR: The DATA_LINKS data set has no observations.\n")) << r.log;
      // A call that stops on the empty links data set must not create the output.
      EXPECT_FALSE(Exists("o"));
    } else {
      EXPECT_EQ(r.status, 0) << r.log;
      EXPECT_EQ(RowsText(ReadCsv("o")), c.rows) << r.log;
    }
  }
}

// A variable named twice would let the first of its columns stand for both:
// the call stops at the header, naming the data set and the variable, and
// the outputs stay as they were.
TEST_F(Readers, AVariableNamedTwiceStopsTheCallAtTheHeader) {
  // statements is the text that follows the NODRIX statement. message may hold DIR, which is
  // replaced by the work directory before matching.
  struct Case {
    const char* name;
    const char* links;
    const char* nodes;  // null: no DATA_NODES
    const char* statements;
    const char* message;
  } cases[] = {
      {"weight twice, named by DATA_LINKS_VAR", "from_id,to_id,weight,weight\n0,1,4,100\n1,2,1,100\n", nullptr,
       "DATA_LINKS_VAR WEIGHT=weight; SHORTPATH;",
       "ERROR: Data set links (file DIR/links.csv), line 1 (the header): the variable weight is named twice, in "
       "columns 3 and 4."},
      {"to_id twice", "from_id,to_id,to_id\n0,1,2\n", nullptr, "CONCOMP;", "the variable to_id is named twice"},
      {"names that differ in case", "From_ID,from_id,to_id\n0,1,2\n", nullptr, "CONCOMP;",
       "the variable From_ID is named twice, in columns 1 and 2 (as From_ID and from_id;"},
      {"a nodes variable twice", "from_id,to_id\n0,1\n", "id,cluster,cluster\n0,0,1\n1,0,1\n", "CONCOMP;",
       "ERROR: Data set nodes (file DIR/nodes.csv), line 1 (the header): the variable cluster is named twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("links", c.links);
    std::string program = "NODRIX DATA_LINKS=links OUT_NODES=out";
    if (c.nodes != nullptr) {
      Write("nodes", c.nodes);
      program += " DATA_NODES=nodes";
    }
    // out.csv is seeded with "earlier\n" so the last check can show that the stopped call left it
    // untouched.
    Write("out", "earlier\n");
    const Outcome r = Nodrix(program + "; " + c.statements);
    EXPECT_EQ(r.status, 1) << r.log;
    std::string message = c.message;
    // Only the first DIR is replaced, which is enough because each message holds at most one.
    if (const size_t at = message.find("DIR"); at != std::string::npos) message.replace(at, 3, dir_);
    EXPECT_TRUE(Has(r.log, message)) << r.log;
    EXPECT_EQ(StatusOf(r), "STATUS=ERROR") << r.log;
    EXPECT_EQ(Slurp(dir_ + "/out.csv"), "earlier\n");
  }
}

// "an\0n" and "an\0x" were one node "an" when the NUL cut them.
TEST_F(Readers, ANulByteInALabelStopsTheCall) {
  using namespace std::string_literals;
  // The s suffix makes a std::string of the full literal, NUL bytes included. A plain char pointer
  // would end at the first NUL, and the file would stop after "an".
  Write("links", "from_label,to_label\nan\0n,bob\nan\0x,cid\n"s);
  Write("out", "earlier\n");
  const Outcome r = Nodrix("NODRIX DATA_LINKS=links OUT_NODES=out; CONCOMP;");
  EXPECT_EQ(r.status, 1) << r.log;
  // The log writes the NUL as the two characters \0 inside the quoted value.
  EXPECT_TRUE(Has(r.log, "ERROR: Data set links (file " + dir_ +
                             "/links.csv), observation 1, line 2, column 1 (variable from_label): the value "
                             "\"an\\0n\" holds a NUL byte."))
      << r.log;
  EXPECT_EQ(StatusOf(r), "STATUS=ERROR");
  EXPECT_EQ(Slurp(dir_ + "/out.csv"), "earlier\n");
}

// An input truncated, rewritten in place or removed while the call reads it
// ends the call with an error naming it, STATUS=ERROR, exit status 1 and the
// outputs as they were, never with a signal; a change before the open or
// after the read leaves a call that reads one whole file and succeeds.
TEST_F(Readers, AnInputChangedWhileTheCallReadsItEndsTheCall) {
  // 300000 random links with ids below 200000 make the read long enough to be interrupted. The
  // fixed seed 65 gives the same file on every run.
  std::string links = "from_id,to_id\n";
  std::mt19937 rng(65);
  for (int i = 0; i < 300000; ++i) links += std::to_string(rng() % 200000) + "," + std::to_string(rng() % 200000) + "\n";
  const std::string path = dir_ + "/links.csv";
  // cut is one past the first newline at or after a third of the length. For a size of 3000 with a
  // newline at 1004, cut is 1005, so the truncated file still ends on a whole row.
  const size_t cut = links.find('\n', links.size() / 3) + 1;  // a shorter file that is still whole rows
  const std::string macros = dir_ + "/macros", log = dir_ + "/log";
  // Forks a child that execs the program with its work directory, log file, macro file and the
  // CONCOMP program, while the parent stays free to change links.csv during the read. If execl
  // fails, the child exits with 127.
  auto start = [&] {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::execl(bin_.c_str(), bin_.c_str(), "--work", dir_.c_str(), "--log", log.c_str(), "--macro-out",
              macros.c_str(), "-e", "NODRIX DATA_LINKS=links OUT_NODES=out; CONCOMP;", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    return pid;
  };
  // Waits for the given child, checks that waitpid reaped that pid, and returns the raw wait
  // status for the WIF macros.
  auto finish = [](pid_t pid) {
    int raw = 0;
    EXPECT_EQ(::waitpid(pid, &raw, 0), pid);
    return raw;
  };
  // How long a clean run takes: the moments of the changes fall into it.
  Write("links", links);
  const auto t0 = std::chrono::steady_clock::now();
  // The timed clean run must succeed. Its duration sets the range of delays used below.
  ASSERT_EQ(finish(start()), 0);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
  const char* kinds[] = {"truncated", "rewritten", "removed"};
  int changed = 0, whole = 0;
  // In the 24 runs, i % 3 picks the kind of change and i / 3 goes from 0 to 7. The delay is span
  // times that number over 8, so each kind is tried at 0, 1/8 ... 7/8 of a clean run.
  for (int i = 0; i < 24; ++i) {
    const std::string kind = kinds[i % 3];
    SCOPED_TRACE(kind + " after " + std::to_string(span.count() * (i / 3) / 8) + " us");
    // Every run starts from the full file and the seeded output, so a change from the previous run
    // does not carry over.
    Write("links", links);
    Write("out", "earlier\n");
    const pid_t pid = start();
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(span * (i / 3) / 8);
    if (kind == "truncated") {
      // Shortens the file in place to the whole-row length cut, while the child may already have
      // it open.
      ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(cut)), 0);
    } else if (kind == "rewritten") {
      std::ofstream(path, std::ios::binary | std::ios::trunc) << links;  // as a shell's > does
    } else {
      ASSERT_EQ(::unlink(path.c_str()), 0);
    }
    // A run may still read one whole file when the change lands before the open or after the read.
    // In that case it must exit 0 and overwrite out.csv.
    const int raw = finish(pid);
    // The call must end by exit, not by a signal. If a signal ended it, the signal number is
    // printed.
    ASSERT_TRUE(WIFEXITED(raw)) << "ended by signal " << (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
    const std::string text = Slurp(log);
    if (WEXITSTATUS(raw) == 0) {
      EXPECT_NE(Slurp(dir_ + "/out.csv"), "earlier\n");
      ++whole;
      continue;
    }
    EXPECT_EQ(WEXITSTATUS(raw), 1) << text;
    EXPECT_EQ(Slurp(macros), "_QZNODRIXST_=STATUS=ERROR\n") << text;
    EXPECT_EQ(Slurp(dir_ + "/out.csv"), "earlier\n");
    // A removal that comes before the open reports a missing data set instead of a change.
    if (kind == "removed" && !Has(text, "changed while it was read")) {
      EXPECT_TRUE(Has(text, "ERROR: Data set links does not exist")) << text;  // removed before the open
      continue;
    }
    // The rewrite truncates before it writes, so an open in between sees an empty file with no
    // header row.
    if (kind == "rewritten" && Has(text, "has no header row")) continue;  // opened empty, before the write
    // A truncation that the open meets half done reads as a write.
    EXPECT_TRUE(Has(text, "ERROR: Data set links (file " + path + ") changed while it was read (it was " +
                              (kind == "removed" ? "removed)" : "")))
        << text;
    ++changed;
  }
  // A summary line of how the 24 runs split between the two endings. The clean run time is shown
  // in milliseconds.
  std::cout << "[ changes  ] 24 runs of " << span.count() / 1000 << " ms: " << changed
            << " ended with the error, " << whole << " read one whole file\n";
}

// Negative weights stop the read only for algorithms that need them
// non-negative.
TEST_F(Readers, NegativeWeightsOnlyWhereTheAlgorithmForbidsThem) {
  // One link weight is negative, -0.5.
  Write("links", "from_id,to_id,weight\n0,1,1\n1,2,-0.5\n");
  const std::string negative = "ERROR: Link weights cannot be negative when using this algorithm";
  Outcome r = Nodrix("NODRIX DATA_LINKS=links; SHORTPATH;");
  EXPECT_EQ(r.status, 1) << r.log;
  EXPECT_TRUE(Has(r.log, negative)) << r.log;
  // CONCOMP reads the same file without the negative-weight error and counts both links.
  r = Nodrix("NODRIX DATA_LINKS=links LOGLEVEL=1; CONCOMP;");
  EXPECT_FALSE(Has(r.log, negative)) << r.log;
  EXPECT_TRUE(Has(r.log, "NOTE: The number of links in DATA_LINKS is 2.\n")) << r.log;
  // A weight just below zero within the tolerance is accepted.
  Write("links", "from_id,to_id,weight\n0,1,-1e-11\n");
  r = Nodrix("NODRIX DATA_LINKS=links; SHORTPATH;");
  EXPECT_FALSE(Has(r.log, negative)) << r.log;
}

// Each matrix row is an observation and each column a node. message is a std::string because one
// case joins dir_ into it. With a zero diagonal, the six off-diagonal ones give 6 links. In "2,."
// / "0,3", the diagonal values 2 and 3 count as two links, while "." and 0 add none.
TEST_F(Readers, LinksMatrix) {
  struct Case {
    const char* name;
    const char* matrix;
    std::string message;  // the notes or error expected
  } cases[] = {
      {"zero diagonal", "var1,var2,var3\n0,1,1\n1,0,1\n1,1,0\n",
       "NOTE: The number of nodes in DATA_LINKS_MATRIX is 3.\nNOTE: The number of links in DATA_LINKS_MATRIX is 6.\n"},
      {"diagonal and missing values", "a,b\n2,.\n0,3\n",
       "NOTE: The number of nodes in DATA_LINKS_MATRIX is 2.\nNOTE: The number of links in DATA_LINKS_MATRIX is 2.\n"},
      // A last row and column of zeros is still a node.
      {"trailing isolated node", "var1,var2,var3\n0,1,0\n1,0,0\n0,0,0\n",
       "NOTE: The number of nodes in DATA_LINKS_MATRIX is 3.\nNOTE: The number of links in DATA_LINKS_MATRIX is 2.\n"},
      {"not square", "var1,var2\n0,1\n1,0\n1,1\n",
       "ERROR: The DATA_LINKS_MATRIX data set must be square. The number of observations is 3, but the number of "
       "variables is 2.\n"},
      {"character column", "var1,var2\n0,x\n1,0\n",
       "ERROR: Data set m (file " + dir_ + "/m.csv), observation 1, line 2, column 2 (variable var2): the value \"x\" "
       "is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("m", c.matrix);
    Outcome r = Nodrix("NODRIX DATA_LINKS_MATRIX=m LOGLEVEL=1;");
    EXPECT_TRUE(Has(r.log, c.message)) << r.log;
    // The expected status follows the expected text: 1 when it holds ERROR, otherwise 0.
    EXPECT_EQ(r.status, Has(c.message, "ERROR") ? 1 : 0) << r.log;
  }
}

// Each case pairs a links file with a DATA_NODES_SUB file and one statement, and must stop with
// status 1 and its message. Traced: source 2 and reach -1 are invalid markers; reach 3e9 is too
// large; and id 2 lies beyond the nodes 0 and 1 of the single link.
TEST_F(Readers, NodeSubsetRules) {
  struct Case {
    const char* name;
    const char* links;
    const char* subset;
    const char* statement;
    const char* message;
  } cases[] = {
      {"source of 2", "from_id,to_id\n0,1\n", "id,source\n0,1\n1,2\n", "SHORTPATH",
       "ERROR: In the DATA_NODES_SUB data set, marker source at observation 2 is invalid.\n"},
      {"negative reach", "from_id,to_id\n0,1\n", "id,reach\n0,-1\n", "REACH",
       "ERROR: In the DATA_NODES_SUB data set, marker reach at observation 1 is invalid.\n"},
      {"reach above the int range", "from_id,to_id\n0,1\n", "id,reach\n0,3e9\n", "REACH",
       "ERROR: In the DATA_NODES_SUB data set, marker reach at observation 1 is too large.\n"},
      {"id beyond the nodes", "from_id,to_id\n0,1\n", "id,source\n2,1\n", "SHORTPATH",
       "ERROR: In the DATA_NODES_SUB data set, a node identifier does not exist in DATA_NODES.\n"},
      {"missing id", "from_id,to_id\n0,1\n", "id,source\n.,1\n", "SHORTPATH",
       "ERROR: The DATA_NODES (or DATA_NODES_SUB) data set has a missing entry at observation 1.\n"},
      {"neither id nor label", "from_id,to_id\n0,1\n", "node,source\n0,1\n", "SHORTPATH",
       "ERROR: The DATA_NODES_SUB data set must have either an ID variable or a LABEL variable. The header reads 2 "
       "variables: \"node\", \"source\". Name the node column id (node numbers) or label (node labels), in any "
       "case; values are separated by commas, and lines end in LF or CRLF.\n"},
      {"no marker", "from_id,to_id\n0,1\n", "id\n0\n", "SHORTPATH",
       "ERROR: In the DATA_NODES_SUB data set, there are no marker columns. Options include: "
       "(REACH,SOURCE,SINK,CENTR).\n"},
      {"ids against labelled links", "from_label,to_label\nA,B\n", "id,source\n0,1\n", "SHORTPATH",
       "ERROR: The DATA_NODES_SUB data set has numeric identifiers, but the DATA_LINKS data set does not. The node "
       "formats must match.\n"},
      // Subset labels need the labels of DATA_NODES, which the call does not give.
      {"character labels against ids", "from_id,to_id\n0,1\n", "label,source\nA,1\n", "SHORTPATH",
       "ERROR: The DATA_NODES_SUB data set names its nodes by character label, and such a subset needs a "
       "DATA_NODES data set with a LABEL variable of that type, but the call gives no DATA_NODES."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("links", c.links);
    Write("sub", c.subset);
    Outcome r = Nodrix(std::string("NODRIX DATA_LINKS=links DATA_NODES_SUB=sub; ") + c.statement + ";");
    EXPECT_EQ(r.status, 1) << r.log;
    EXPECT_TRUE(Has(r.log, c.message)) << r.log;
  }
  // Labels are looked up in the label map of DATA_NODES.
  Write("links", "from_label,to_label\nA,B\n");
  Write("nodes", "label\nA\nB\n");
  Write("sub", "label,source\nC,1\n");
  Outcome r = Nodrix("NODRIX DATA_LINKS=links DATA_NODES=nodes DATA_NODES_SUB=sub; SHORTPATH;");
  EXPECT_TRUE(Has(r.log, "ERROR: In the DATA_NODES_SUB data set, a label does not exist in DATA_NODES.\n")) << r.log;
  Write("sub", "label,source\nB,1\n");
  r = Nodrix("NODRIX DATA_LINKS=links DATA_NODES=nodes DATA_NODES_SUB=sub; SHORTPATH;");
  EXPECT_FALSE(Has(r.log, "DATA_NODES_SUB data set")) << r.log;

  // Both id and label: the label is not used.
  Write("links", "from_id,to_id\n0,1\n");
  // Both id and label are given: the label zz is not looked up, so the only subset message is the
  // warning.
  Write("sub", "id,label,source\n0,zz,1\n");
  r = Nodrix("NODRIX DATA_LINKS=links DATA_NODES_SUB=sub; SHORTPATH;");
  EXPECT_TRUE(Has(r.log, "WARNING: The DATA_NODES_SUB data has both an ID variable and a LABEL variable. The LABEL "
                         "variable will be ignored.\n"))
      << r.log;
  EXPECT_FALSE(Has(r.log, "DATA_NODES_SUB data set")) << r.log;
}

}  // namespace
