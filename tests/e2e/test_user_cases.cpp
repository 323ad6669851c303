// What a first-time user meets through the nodrix program: undefined results
// written as missing values, the link's own weight in a path, a quiet log at
// LOGLEVEL=0 (but for the lines that come at every level), limit stops and
// calls that write nothing said in a warning, input changed on the way in
// said in a note, messages that name the observation, the variable, the
// value and what to do, input refused where the engine would misread it, and
// the macro file of a program of several calls.
#include <gtest/gtest.h>

#include "common/nodrix_run.h"

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace nodrix_test;

// The lines of `log` that are neither notes, warnings nor errors.
std::string OtherLines(const std::string& log) {
  // Reads the log one line at a time; a log without a final newline still yields its last line.
  std::istringstream in(log);
  // `line` is reused for every read, and `other` collects the kept lines in their original order.
  std::string line, other;
  while (std::getline(in, line)) {
    // `rfind(prefix, 0) == 0` is a starts-with test, because a search that starts at position 0
    // can only match at the front. So "NOTE: x" is dropped, but " NOTE: x" with a leading blank is
    // kept. An empty line matches no prefix and is kept as "\n", so a quiet case also fails on
    // blank lines.
    if (line.rfind("NOTE: ", 0) == 0 || line.rfind("WARNING: ", 0) == 0 || line.rfind("ERROR: ", 0) == 0) continue;
    // Each kept line gets its newline back. The result is then empty exactly when every line was a
    // note, a warning or an error, and otherwise it prints line by line in a failure message.
    other += line + "\n";
  }
  // For a log of "NOTE: a\nx\nWARNING: b\n" this returns "x\n".
  return other;
}

// The fixture adds nothing to ProgramTest. The tests rely on its dir_ as the directory where
// WriteFile puts relative names, since the files they write are later found under dir_.
class UserCases : public ProgramTest {};

// A 4-cycle 0-1-2-3-0 plus the chord 0-2, all with weight 1, so five links. Nodes 0 and 2 have
// three neighbours and nodes 1 and 3 have two. The graph is one connected component, which is why
// CONCOMP puts every node in component 0.
const char kSquare[] = "from_id,to_id,weight\n0,1,1\n1,2,1\n2,3,1\n3,0,1\n0,2,1\n";

// Each row of `cases` is a whole program run. It writes its input files, runs the program, then
// checks the exit status, the status macro, the log text and, optionally, one output data set.
TEST_F(UserCases, TableOfCases) {
  // Cases use aggregate initialization in field order. A row that stops after `quiet` leaves `out`
  // and `rows` null, and the output check is skipped for it.
  struct Case {
    const char* name;
    // Each name is written with WriteFile before the run, so a program member such as
    // DATA_LINKS=links finds links.csv.
    std::vector<std::pair<std::string, std::string>> files;  // file name, text
    // A program of one or more statements, each ended by ';', passed whole to Nodrix.
    std::string program;
    // The expected exit status, either 0 or 1. It also picks which prefix, STATUS=OK or
    // STATUS=ERROR, the status macro must start with.
    int status;
    // Each part is a substring of the log, and a part may span lines, so it also pins their order
    // and adjacency. The REACH OUT_LINKS cluster case expects its warning twice in a row, once for
    // each of the reach sets 1 and 2 in sub.csv.
    std::vector<std::string> has;     // parts of the log
    // These guard against text that must stay out. "nodes (" keeps the by-cluster centrality
    // histogram out of the log at LOGLEVEL=0, and "PROC" keeps that word out of the NEIGEN error.
    std::vector<std::string> hasNot;  // parts the log must not hold
    // This is false where the expected text itself holds untagged lines, such as timing traces,
    // the Graph_Layout trace or the reach size histogram.
    bool quiet;                       // only NOTE, WARNING and ERROR lines
    // This names the output member read back after the run. For "o" the file is o.csv, in the same
    // place the input files go.
    const char* out = nullptr;        // an output member, and its rows
    // The expected rows join fields with commas and end each row with ';'. An empty field is a
    // missing value: in the centrality case, node 1 (centr=0) and node 3 (absent from sub.csv)
    // both get "1,,,0," and "3,,,0,", so a subset value of 0 and absence are treated alike.
    const char* rows = nullptr;
  } cases[] = {
      // Undefined results.
      {"nodes outside a centr subset get missing values",
       {{"links.csv", kSquare}, {"sub.csv", "id,centr\n0,1\n1,0\n2,1\n"}},
       "NODRIX DATA_LINKS=links DATA_NODES_SUB=sub OUT_NODES=o; CENTRALITY DEGREE=OUT CLOSE=UNWEIGHT "
       "BETWEEN=UNWEIGHT CLUSTERING_COEF;",
       0,
       {"WARNING: Using a DATA_NODES_SUB data set together with CENTRALITY betweenness"},
       {},
       true,
       "o",
       "0,3,1,0,0.6666666666666666;1,,,0,;2,3,1,0,0.6666666666666666;3,,,0,;"},
      {"no connected pair: the average path length is missing",
       {{"links.csv", "from_id,to_id\n0,0\n1,1\n"}},
       "NODRIX DATA_LINKS=links; SUMMARY OUT=s SHORTPATH=UNWEIGHT;",
       0,
       {},
       {},
       true,
       "s",
       "0,2,0,0,0,0,;"},
      // SHORTPATH OUT: the weight of each link as read.
      {"path weights are the links' own",
       {{"links.csv", "from_id,to_id,weight\n0,1,1\n1,2,0.1\n2,3,1e16\n3,4,1\n"}},
       "NODRIX DATA_LINKS=links; SHORTPATH OUT=p SOURCE_ID=0 SINK_ID=4;",
       0,
       {},
       {},
       true,
       "p",
       "1,0,4,0,1,1;2,0,4,1,2,0.1;3,0,4,2,3,1e+16;4,0,4,3,4,1;"},
      {"path weights with a second weight are the second weight",
       {{"links.csv", "from_id,to_id,weight,weight2\n0,1,5,0.3\n1,2,5,0.7\n"}},
       "NODRIX DATA_LINKS=links; SHORTPATH OUT=p SOURCE_ID=2 SINK_ID=0;",
       0,
       {},
       {},
       true,
       "p",
       "1,2,0,2,1,0.7;2,2,0,1,0,0.3;"},
      // LOGLEVEL=0 holds messages only; the traces come at the levels named.
      {"reach timing lines from LOGLEVEL=1",
       {{"links.csv", kSquare}, {"sub.csv", "id,reach\n0,1\n2,2\n"}},
       "NODRIX DATA_LINKS=links DATA_NODES_SUB=sub; REACH OUT_LINKS=rl;",
       0,
       {},
       {"ReachId="},
       true},
      {"reach timing lines at LOGLEVEL=1",
       {{"links.csv", kSquare}, {"sub.csv", "id,reach\n0,1\n2,2\n"}},
       "NODRIX DATA_LINKS=links DATA_NODES_SUB=sub LOGLEVEL=1; REACH OUT_LINKS=rl;",
       0,
       {"ReachId=   1 TIME after GraphReach_Comp:", "ReachId=   2 TIME after GraphReach_Comp:"},
       {},
       false},
      // Two lines that come whatever the log level: the cluster size
      // histogram of reach counts by cluster, and the subgraph timing of
      // centrality by cluster (its histogram needs LOGLEVEL=2).
      {"reach by cluster: the size histogram at LOGLEVEL=0",
       {{"links.csv", kSquare}, {"nodes.csv", "id,cluster\n0,0\n1,0\n2,1\n3,1\n"}, {"sub.csv", "id,reach\n0,1\n"}},
       "NODRIX DATA_LINKS=links DATA_NODES=nodes DATA_NODES_SUB=sub; REACH OUT_COUNTS=rc BY_CLUSTER;",
       0,
       {"\n\n       0 of        2   <=          1 nodes (0.00%)\n"
        "       2 of        2   <=          2 nodes (100.00%)\n"},
       {},
       false},
      {"centrality by cluster: the subgraph timing at LOGLEVEL=0",
       {{"links.csv", kSquare}, {"nodes.csv", "id,cluster\n0,0\n1,0\n2,1\n3,1\n"}},
       "NODRIX DATA_LINKS=links DATA_NODES=nodes OUT_NODES=o; CENTRALITY CLOSE=WEIGHT BY_CLUSTER;",
       0,
       {"\nTIME to build subgraphs data =    0.0"},
       {"nodes ("},
       false},
      {"layout: no trace",
       {{"links.csv", kSquare}},
       "NODRIX DATA_LINKS=links OUT_NODES=o LAYOUT_GRIP=1;",
       0,
       {},
       {"Graph_Layout"},
       true},
      {"layout trace at LOGLEVEL=1",
       {{"links.csv", kSquare}},
       "NODRIX DATA_LINKS=links OUT_NODES=o LAYOUT_GRIP=1 LOGLEVEL=1;",
       0,
       {"-->Graph_Layout()"},
       {},
       false},
      {"core assignment: no trace",
       {{"m.csv", "a,b,c\n1,2,3\n4,1,6\n7,8,1\n"}},
       "NODRIX DATA_MATRIX=m; LINEAR_ASSIGNMENT OUT=la ALGORITHM=CORE;",
       0,
       {},
       {"LAP Core Size", "bigM"},
       true},
      {"the REACH OUT_LINKS cluster warning comes for every set",
       {{"links.csv", kSquare}, {"nodes.csv", "id,cluster\n0,0\n1,0\n2,1\n3,1\n"}, {"sub.csv", "id,reach\n0,1\n2,2\n"}},
       "NODRIX DATA_LINKS=links DATA_NODES=nodes DATA_NODES_SUB=sub; REACH OUT_LINKS=rl BY_CLUSTER;",
       0,
       {"NOTE: Using CLUSTER variable from DATA_NODES to partition DATA_LINKS into subgraphs. Links that cross "
        "subgraphs will be ignored.\nWARNING: Using a CLUSTER variable in the DATA_NODES data set together with REACH "
        "and OUT_LINKS is not supported. The cluster information will be ignored and the DATA_LINKS will be treated "
        "as one graph.\nWARNING: Using a CLUSTER variable in the DATA_NODES data set together with REACH and "
        "OUT_LINKS is not supported. The cluster information will be ignored and the DATA_LINKS will be treated as "
        "one graph.\nNOTE: _QZNODRIXST_"},
       {},
       true},
      // The assignment's notes, the same on matrix and on graph input; an
      // assignment that needs a missing entry is infeasible with either
      // algorithm.
      {"dense assignment notes on matrix input",
       {{"m.csv", "a,b,c\n1,2,3\n4,1,6\n7,8,1\n"}},
       "NODRIX DATA_MATRIX=m; LINEAR_ASSIGNMENT OUT=la;",
       0,
       {"NOTE: Linear Assignment Problem Number of Rows is              3\nNOTE: Linear Assignment Problem Number of "
        "Cols is              3\nNOTE: Linear Assignment Problem Number of Links is             9\nNOTE: Linear "
        "Assignment Problem Minimum-Cost is                3\nNOTE: Linear Assignment Problem CPU Time is"},
       {"INFEASIBLE"},
       true},
      {"dense assignment notes on graph input",
       {{"links.csv", "from_id,to_id,weight\n0,2,5\n0,3,1\n1,2,1\n1,3,4\n"}},
       "NODRIX DATA_LINKS=links GRAPH_DIRECTION=DIRECTED; LINEAR_ASSIGNMENT OUT=la;",
       0,
       {"NOTE: Linear Assignment Problem Number of Rows is              2\nNOTE: Linear Assignment Problem Number of "
        "Cols is              2\nNOTE: Linear Assignment Problem Number of Links is             4\nNOTE: Linear "
        "Assignment Problem Minimum-Cost is                2\nNOTE: Linear Assignment Problem CPU Time is"},
       {"INFEASIBLE"},
       true},
      {"an infeasible dense assignment",
       {{"m.csv", "a,b\n1,.\n.,.\n"}},
       "NODRIX DATA_MATRIX=m; LINEAR_ASSIGNMENT OUT=la;",
       0,
       {"WARNING: Linear Assignment Problem is INFEASIBLE\n"},
       {},
       true},
      {"an infeasible core assignment",
       {{"m.csv", "a,b\n1,.\n.,.\n"}},
       "NODRIX DATA_MATRIX=m; LINEAR_ASSIGNMENT OUT=la ALGORITHM=CORE;",
       0,
       {"WARNING: Linear Assignment Problem is INFEASIBLE\n"},
       {},
       true},
      {"the flow network's component count: one",
       {{"links.csv", "from_id,to_id,weight,upper\n0,1,1,10\n1,2,1,10\n"},
        {"nodes.csv", "id,weight\n0,1\n1,0\n2,-1\n"}},
       "NODRIX DATA_LINKS=links DATA_NODES=nodes GRAPH_DIRECTION=DIRECTED OUT_LINKS=ol; NETFLOW_MINCOST;",
       0,
       {"NOTE: The network has 1 component.\n"},
       {},
       true},
      {"the flow network's component count: two",
       {{"links.csv", "from_id,to_id,weight,upper\n0,1,1,10\n2,3,1,10\n"},
        {"nodes.csv", "id,weight\n0,1\n1,-1\n2,2\n3,-2\n"}},
       "NODRIX DATA_LINKS=links DATA_NODES=nodes GRAPH_DIRECTION=DIRECTED OUT_LINKS=ol; NETFLOW_MINCOST;",
       0,
       {"NOTE: The network has 2 components.\n"},
       {},
       true},
      // Three paths of 5 nodes that label propagation keeps whole: one
      // warning, with the number of such communities.
      {"communities above MAX_DIAMETER: one warning with the count",
       {{"links.csv", "from_id,to_id\n0,1\n1,2\n2,3\n3,4\n5,6\n6,7\n7,8\n8,9\n10,11\n11,12\n12,13\n13,14\n"}},
       "NODRIX DATA_LINKS=links OUT_NODES=o; COMMUNITY LABEL_PROPAGATION=1 RECURSIVE(MAX_DIAMETER=1);",
       0,
       {"WARNING: The diameter of some communities exceeds what was specified in MAX_DIAMETER option. "
        "However, these communities are symmetric in structure and could not be further divided.\nNOTE: 3 "
        "communities have a diameter above MAX_DIAMETER=1.\n"},
       {"divided.\nWARNING"},
       true},
      {"NEIGEN at the dimension says what to ask for",
       {{"links.csv", "from_id,to_id\n0,1\n1,2\n2,3\n3,0\n"}},
       "NODRIX DATA_LINKS=links; EIGENVECTOR WHICH=LA NEIGEN=4 OUT=e;",
       1,
       {"ERROR: The number of eigenvalues to be computed (NEIGEN) must be less than the dimension of the matrix "
        "(NEIGEN=4, dimension=4). Ask for at most dimension - 1; the eigenvalue left out comes from a second "
        "EIGENVECTOR statement with NEIGEN=1 and the other end of the spectrum (WHICH=SA for LA, SM for LM, and the "
        "other way round)."},
       {"PROC"},
       true},
      // Limit stops.
      {"a clique count stop says the result is partial",
       {{"links.csv", "from_id,to_id\n0,1\n1,2\n2,0\n2,3\n3,4\n"}},
       "NODRIX DATA_LINKS=links; CLIQUE OUT=cq MAXCLIQUES=1;",
       0,
       {"WARNING: Clique algorithm stopped on max number of cliques",
        "WARNING: The CLIQUE result is partial: the search stopped once more than MAXCLIQUES=1 cliques were found"},
       {},
       true},
      {"a clique time stop says the result is partial",
       {{"links.csv", "from_id,to_id\n0,1\n1,2\n2,0\n2,3\n3,4\n"}},
       "NODRIX DATA_LINKS=links; CLIQUE OUT=cq MAXTIME=0;",
       0,
       {"WARNING: Clique algorithm stopped on max time",
        "WARNING: The CLIQUE result is partial: the search stopped at MAXTIME=0 seconds"},
       {},
       true},
      // Calls that compute nothing or write nothing.
      {"no output data set",
       {{"links.csv", kSquare}},
       "NODRIX DATA_LINKS=links; CONCOMP;",
       0,
       {"WARNING: The call names no output data set"},
       {},
       true},
      {"a cycle test reports in the log: no warning",
       {{"links.csv", kSquare}},
       "NODRIX DATA_LINKS=links; CYCLE;",
       0,
       {"NOTE: The graph does have a cycle."},
       {"no output data set"},
       true},
      {"CENTRALITY without a metric",
       {{"links.csv", kSquare}},
       "NODRIX DATA_LINKS=links OUT_NODES=o; CENTRALITY;",
       0,
       {"WARNING: The CENTRALITY statement asks for no metric"},
       {"no output data set"},
       true},
      // Duplicate links and data set names.
      {"duplicate links merged with a note",
       {{"links.csv", "from_id,to_id,weight\n0,1,1\n1,0,5\n1,2,2\n0,1,7\n"}},
       "NODRIX DATA_LINKS=links OUT_LINKS=ol; CONCOMP;",
       0,
       {"NOTE: 2 links of DATA_LINKS repeat an earlier link between the same two nodes (in either direction"},
       {},
       true,
       "ol",
       "0,1,7;1,2,2;"},
      {"one duplicate of a directed graph",
       {{"links.csv", "from_id,to_id,weight\n0,1,1\n1,0,5\n0,1,7\n"}},
       "NODRIX DATA_LINKS=links OUT_LINKS=ol GRAPH_DIRECTION=DIRECTED; CONCOMP;",
       0,
       {"NOTE: 1 link of DATA_LINKS repeats an earlier link between the same two nodes and was merged into it"},
       {},
       true,
       "ol",
       "0,1,7;1,0,5;"},
      // Input changed on the way in: self links left out, links merged.
      {"self links left out with a note that names the option",
       {{"links.csv", "from_id,to_id\n0,1\n1,1\n"}},
       "NODRIX DATA_LINKS=links GRAPH_DIRECTION=DIRECTED; CYCLE;",
       0,
       {"NOTE: 1 self link of DATA_LINKS (from a node to itself) was left out of the graph. The INCLUDE_SELFLINK "
        "option keeps self links.\n",
        "NOTE: The graph does not have a cycle."},
       {},
       true},
      {"self links kept with INCLUDE_SELFLINK",
       {{"links.csv", "from_id,to_id\n0,1\n1,1\n"}},
       "NODRIX DATA_LINKS=links GRAPH_DIRECTION=DIRECTED INCLUDE_SELFLINK; CYCLE;",
       0,
       {"NOTE: The graph does have a cycle."},
       {"self link"},
       true},
      {"the merge note names OUT_LINKS only when the call writes it",
       {{"links.csv", "from_id,to_id,weight\n0,1,1\n1,0,5\n"}},
       "NODRIX DATA_LINKS=links OUT_NODES=o; CONCOMP;",
       0,
       {"NOTE: 1 link of DATA_LINKS repeats an earlier link between the same two nodes (in either direction, as the "
        "graph is undirected) and was merged into it: the link keeps the ends it was first read with and takes the "
        "weights of its last observation.\n"},
       {"OUT_LINKS"},
       true},
      {"a links matrix of an undirected graph: a(i,j) and a(j,i) merged with a note",
       {{"m.csv", "var1,var2,var3\n0,2,0\n3,0,4\n0,0,0\n"}},
       "NODRIX DATA_LINKS_MATRIX=m OUT_LINKS=ol; CONCOMP;",
       0,
       {"NOTE: 1 pair of entries a(i,j) and a(j,i) of DATA_LINKS_MATRIX names the same link, as the graph is "
        "undirected, and was merged: the link takes the weight of the entry below the diagonal (a(i,j) with i > j). "
        "OUT_LINKS has one row per link after merging.\n"},
       {"diagonal entr"},
       true,
       "ol",
       "0,1,3;1,2,4;"},
      {"a links matrix diagonal left out with a note",
       {{"m.csv", "var1,var2\n7,1\n0,0\n"}},
       "NODRIX DATA_LINKS_MATRIX=m GRAPH_DIRECTION=DIRECTED OUT_LINKS=ol; CONCOMP;",
       0,
       {"NOTE: 1 diagonal entry of DATA_LINKS_MATRIX (a(i,i), a link from a node to itself) was left out of the "
        "graph. The INCLUDE_SELFLINK option keeps self links.\n"},
       {"merged"},
       true,
       "ol",
       "0,1,1;"},
      // "a " and "a" are one node; quoted or not, a trailing blank is noted.
      {"labels that end in blanks are noted",
       {{"links.csv", "from_label,to_label\na ,b\n\"c \",a\nc,b\n"}},
       "NODRIX DATA_LINKS=links OUT_NODES=o; CONCOMP;",
       0,
       {"NOTE: 2 values of the DATA_LINKS variable from_label end in blanks, which are dropped: a label with "
        "trailing blanks and the same label without them (\"a \" and \"a\") name one node.\n"},
       {"variable to_label"},
       true,
       "o",
       "0,a,0;1,b,0;2,c,0;"},
      {"labels without trailing blanks get no note",
       {{"links.csv", "from_label,to_label\n a,b\n"}},
       "NODRIX DATA_LINKS=links OUT_NODES=o; CONCOMP;",
       0,
       {},
       {"blanks"},
       true},
      // Messages.
      {"a one-level data set name is shown as written, with its file",
       {},
       "NODRIX DATA_LINKS=NoSuch; CONCOMP;",
       1,
       {"ERROR: Data set NoSuch does not exist (no file nosuch.csv in "},
       {"WORK."},
       true},
      {"a number that is not finite names its observation and line",
       {{"links.csv", "from_id,to_id,weight\n\n0,1,1\n1,2,inf\n"}},
       "NODRIX DATA_LINKS=links OUT_NODES=o; CONCOMP;",
       1,
       {"ERROR: Data set links (file ", "links.csv), observation 2, line 4, column 3 (variable weight): the number "
        "\"inf\" is not finite"},
       {},
       true},
      {"a label subset without DATA_NODES names what is missing",
       {{"links.csv", "from_label,to_label\nA,B\n"}, {"sub.csv", "label,source\nA,1\n"}},
       "NODRIX DATA_LINKS=links DATA_NODES_SUB=sub; SHORTPATH OUT=p;",
       1,
       {"ERROR: The DATA_NODES_SUB data set names its nodes by character label, and such a subset needs a "
        "DATA_NODES data set with a LABEL variable of that type, but the call gives no DATA_NODES."},
       {"but the DATA_NODES data set does not"},
       true},
      {"observations are numbered from 1",
       {{"links.csv", "from_id,to_id\n0,1\n1,.\n"}},
       "NODRIX DATA_LINKS=links OUT_NODES=o; CONCOMP;",
       1,
       {"ERROR: DATA_LINKS has a missing identifier at observation 2."},
       {},
       true},
      {"a negative weight names its row, variable, value and statement",
       {{"links.csv", "from_id,to_id,cost\n0,1,1\n1,2,-0.5\n"}},
       "NODRIX DATA_LINKS=links; DATA_LINKS_VAR WEIGHT=cost; SHORTPATH OUT=p;",
       1,
       {"ERROR: Link weights cannot be negative when using this algorithm: DATA_LINKS observation 2 has cost = "
        "-0.5, and link weights must be 0 or more for SHORTPATH."},
       {},
       true},
      {"a weight that is not a number names its row and value",
       {{"links.csv", "from_id,to_id,weight\n0,1,1\n1,2,.\n2,3,heavy\n"}},
       "NODRIX DATA_LINKS=links OUT_NODES=o; CONCOMP;",
       1,
       {"links.csv), observation 3, line 4, column 3 (variable weight): the value \"heavy\" is not a number"},
       {"incorrect type"},
       true},
      {"a zero weight for COMMUNITY names its row",
       {{"links.csv", "from_id,to_id,weight\n0,1,1\n1,2,0\n"}},
       "NODRIX DATA_LINKS=links OUT_NODES=o; COMMUNITY;",
       1,
       {"ERROR: Link weights cannot be zero (or missing) when using weighted COMMUNITY: DATA_LINKS observation 2 "
        "has weight = 0."},
       {},
       true},
      {"a data set name with a hyphen says how to write it",
       {{"links.csv", kSquare}},
       "NODRIX DATA_LINKS=my-links; CONCOMP;",
       1,
       {"Syntax error: found \"-\"", "any other name is a file path in quotes, with its extension, such as "
                                      "DATA_LINKS=\"my-links.csv\"."},
       {},
       true},
      // Input the engine would misread.
      {"a weight of 1e20 for shortest paths",
       {{"links.csv", "from_id,to_id,weight\n0,1,1\n1,2,1e20\n"}},
       "NODRIX DATA_LINKS=links; SHORTPATH OUT=p;",
       1,
       {"ERROR: DATA_LINKS observation 2 has weight = 1e+20: link weights of 1e20 or more (or not a number) cannot "
        "be used for SHORTPATH"},
       {},
       true},
      {"a weight of 1e20 for closeness and the summary",
       {{"links.csv", "from_id,to_id,weight\n0,1,2e20\n"}},
       "NODRIX DATA_LINKS=links OUT_NODES=o; CENTRALITY CLOSE=WEIGHT; SUMMARY OUT=s SHORTPATH=WEIGHT;",
       1,
       {"ERROR: DATA_LINKS observation 1 has weight = 2e+20: link weights of 1e20 or more (or not a number) cannot "
        "be used for CENTRALITY CLOSE=, SUMMARY SHORTPATH= or DIAMETER_APPROX="},
       {},
       true},
      {"a weight of 1e20 is fine where no path is searched",
       {{"links.csv", "from_id,to_id,weight\n0,1,1e20\n"}},
       "NODRIX DATA_LINKS=links OUT_NODES=o; CONCOMP;",
       0,
       {},
       {"ERROR"},
       true},
      {"a link id that is not a whole number",
       {{"links.csv", "from_id,to_id\n0,1\n2.5,0\n"}},
       "NODRIX DATA_LINKS=links OUT_LINKS=ol; CONCOMP;",
       1,
       {"ERROR: The DATA_LINKS data set variable from_id has a node identifier that is not a whole number (2.5) at "
        "observation 2."},
       {},
       true},
      {"a node id that is not a whole number",
       {{"links.csv", "from_id,to_id\n0,1\n"}, {"nodes.csv", "id\n0\n0.5\n"}},
       "NODRIX DATA_LINKS=links DATA_NODES=nodes OUT_NODES=o; CONCOMP;",
       1,
       {"ERROR: The DATA_NODES data set variable id has a node identifier that is not a whole number (0.5) at "
        "observation 2."},
       {},
       true},
      {"a subset id that is not a whole number",
       {{"links.csv", "from_id,to_id\n0,1\n"}, {"sub.csv", "id,source\n0.5,1\n"}},
       "NODRIX DATA_LINKS=links DATA_NODES_SUB=sub; SHORTPATH OUT=p;",
       1,
       {"ERROR: The DATA_NODES_SUB data set variable id has a node identifier that is not a whole number (0.5) at "
        "observation 1."},
       {},
       true},
      {"COMMUNITY BY_CLUSTER without a cluster variable",
       {{"links.csv", kSquare}},
       "NODRIX DATA_LINKS=links OUT_NODES=o GRAPH_INTERNAL_FORMAT=THIN; COMMUNITY BY_CLUSTER;",
       1,
       {"ERROR: The BY_CLUSTER decomposition has been requested (COMMUNITY BY_CLUSTER), but the call gives no "
        "DATA_NODES data set"},
       {},
       true},
      {"more than 100 resolutions",
       {{"links.csv", kSquare}},
       "NODRIX DATA_LINKS=links OUT_NODES=o; COMMUNITY RESOLUTION_LIST=1 TO 101;",
       1,
       {"ERROR: COMMUNITY RESOLUTION_LIST= gives 101 values, but at most 100 are allowed."},
       {"QV_ARGERROR"},
       true},
  };
  // Cases run in order in one test, sharing dir_. A failed EXPECT does not stop the loop, so one
  // run can report several cases.
  for (const Case& c : cases) {
    // This adds the case name to every failure reported in this iteration, which is the only way
    // to tell which row failed.
    SCOPED_TRACE(c.name);
    // Files are written before the run, overwriting any with the same name. A case with no files,
    // such as the NoSuch one, depends on the earlier cleanup to leave no stray input.
    for (const auto& [file, text] : c.files) WriteFile(file, text);
    // Nodrix runs the program and returns its exit status, its log and its macro text, which are
    // all used below.
    const Outcome r = Nodrix(c.program);
    // The log is printed on failure, since it usually says why the status differs.
    EXPECT_EQ(r.status, c.status) << r.log;
    // The status macro must agree with the exit status. The comparison is a starts-with test
    // through rfind at 0, so text after the prefix is allowed. The macros are printed on failure,
    // not the log.
    EXPECT_EQ(StatusOf(r).rfind(c.status == 0 ? "STATUS=OK" : "STATUS=ERROR", 0), 0u) << r.macros;
    // Each part is checked on its own, and the part and the full log are both printed so the
    // missing substring can be found.
    for (const std::string& part : c.has) EXPECT_TRUE(Has(r.log, part)) << part << "\n" << r.log;
    // This is the mirror of the check above. A hasNot part that is also in has would fail either
    // way.
    for (const std::string& part : c.hasNot) EXPECT_FALSE(Has(r.log, part)) << part << "\n" << r.log;
    // A quiet log is one where OtherLines returns nothing. Any untagged trace line, or any blank
    // line, fails this.
    if (c.quiet) { EXPECT_EQ(OtherLines(r.log), "") << r.log; }
    // This is only checked when an output member is named. It compares every row at once, so both
    // the row order and the number of rows count.
    if (c.out != nullptr) { EXPECT_EQ(RowsText(ReadCsv(c.out)), c.rows); }
    // Deletes every .csv in dir_ so the next case can't read an earlier case's input or output.
    // For example, a stale o.csv could pass the rows check for a run that wrote nothing.
    // Subdirectories are left alone, and the command's result is not checked.
    std::system(("rm -f " + Quote(dir_) + "/*.csv").c_str());
  }
}

// A quoted data set name is a file path as written: a name with a hyphen or
// a blank works that way.
TEST_F(UserCases, QuotedPathsName) {
  // Quote keeps the blank in "in dir" as part of one path for the shell. ASSERT stops the test if
  // the directory can't be made, since every step below needs it.
  ASSERT_EQ(std::system(("mkdir -p " + Quote(dir_ + "/in dir")).c_str()), 0);
  // WriteFile takes a relative name with a subdirectory here, putting the file under dir_ + "/in
  // dir".
  WriteFile("in dir/road-links.csv", kSquare);
  // The input path is in double quotes and the output path in single quotes, so both quote forms
  // are used as file paths as written, blank and hyphen included.
  const Outcome r = Nodrix("NODRIX DATA_LINKS=\"" + dir_ + "/in dir/road-links.csv\" OUT_NODES='" + dir_ +
                           "/road nodes.csv'; CONCOMP;");
  // Status 0 shows the quoted input was read and the quoted output written without error.
  EXPECT_EQ(r.status, 0) << r.log;
  // The output is read back by its full path with Slurp and ParseCsv, because its name is a path,
  // not a member name. Since kSquare is connected, all four nodes are in component 0.
  EXPECT_EQ(RowsText(ParseCsv(Slurp(dir_ + "/road nodes.csv"))), "0,0;1,0;2,0;3,0;");
}

// A directory where an input file should be is named as a directory, by
// member name and by path, not reported as missing.
TEST_F(UserCases, ADirectoryAsInputIsNamedAsOne) {
  // A directory named links.csv takes the place the member name "links" resolves to, so the engine
  // finds a path that exists but is not a file.
  ASSERT_EQ(std::system(("mkdir -p " + Quote(dir_ + "/links.csv")).c_str()), 0);
  // `r` is not const because it is reused for the second run below.
  Outcome r = Nodrix("NODRIX DATA_LINKS=links OUT_NODES=o; CONCOMP;");
  EXPECT_EQ(r.status, 1) << r.log;
  // The message is checked in two pieces because the directory path between them depends on dir_.
  EXPECT_TRUE(Has(r.log, "ERROR: Data set links is the directory ")) << r.log;
  // The trailing "/links.csv" shows the message names the full path that was resolved from the
  // member name.
  EXPECT_TRUE(Has(r.log, "/links.csv, not a CSV file.\n")) << r.log;
  // The second form passes dir_ itself as a quoted path, naming a directory directly instead of
  // through a member name.
  r = Nodrix("NODRIX DATA_LINKS='" + dir_ + "' OUT_NODES=o; CONCOMP;");
  EXPECT_EQ(r.status, 1) << r.log;
  // This wording differs from the member form: the path is the data set name, so no separate path
  // follows it.
  EXPECT_TRUE(Has(r.log, "ERROR: Data set " + dir_ + " is a directory, not a CSV file.\n")) << r.log;
  // Since `r` was reassigned, this check covers only the second run's log.
  EXPECT_FALSE(Has(r.log, "does not exist")) << r.log;
}

// The macro file of a program of several calls keeps every call's status:
// a failed first call is not hidden by a good second one.
TEST_F(UserCases, MacroFileKeepsEveryCall) {
  // Only the second call's input exists. The first names nosuch, for which no file is written.
  WriteFile("links.csv", kSquare);
  // Two NODRIX calls in one program, each with its own CONCOMP statement and a different output
  // member.
  const Outcome r =
      Nodrix("NODRIX DATA_LINKS=nosuch OUT_NODES=a; CONCOMP; NODRIX DATA_LINKS=links OUT_NODES=b; CONCOMP;");
  // One failed call makes the whole program exit with 1, even though the last call succeeded.
  EXPECT_EQ(r.status, 1) << r.log;
  // The expected macro text is exact. The CALL1. and CALL2. entries keep each call's own status,
  // ERROR then OK, while the unprefixed entry matches the last call's OK.
  EXPECT_EQ(r.macros, "_QZNODRIXST_=STATUS=OK\nCALL1._QZNODRIXST_=STATUS=ERROR\nCALL2._QZNODRIXST_=STATUS=OK\n");
}

}  // namespace
