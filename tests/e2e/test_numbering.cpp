// Answers that do not depend on how the nodes are numbered. Each random
// network runs three times through the nodrix program: as generated (ids),
// with its ids permuted and its link rows shuffled, and with its nodes given
// by text labels (numbered by the order of a shuffled DATA_NODES). Every
// family's outputs are mapped back to the generated nodes and compared.
// Where a result follows the numbering by definition (union-find's
// component ids, the modularity moves and label propagation's sweep, which
// visit the nodes by id, the approximate diameter's first source), the
// tests compare what stays the same instead.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/nodrix_run.h"

namespace {

using nodrix_test::Outcome;
using nodrix_test::ParseCsv;
using nodrix_test::Slurp;
using nodrix_test::Table;

struct Link {
  int a, b;
  double w;
  double upper = -1;  // a flow bound when 0 or more
};

struct Net {
  std::string name;
  int n = 0;
  bool directed = false;
  std::vector<Link> links;
  std::vector<double> nodeWeight;  // one per node
  bool bounds = false;             // write the links' upper bounds
};

enum Form { kIds, kPermuted, kLabels };
constexpr Form kForms[] = {kIds, kPermuted, kLabels};
const char* FormName(Form f) { return f == kIds ? "ids" : f == kPermuted ? "permuted ids" : "labels"; }

std::string Num(double x) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", x);
  return buf;
}

// Values are equal when within tol x max(1, |a|, |b|); missing cells only
// equal missing cells.
bool Near(const std::string& x, const std::string& y, double tol) {
  if (x.empty() || y.empty()) return x == y;
  const double a = std::stod(x), b = std::stod(y);
  return std::fabs(a - b) <= tol * std::max({1.0, std::fabs(a), std::fabs(b)});
}

// A partition of keys (class per key) with the classes renumbered by the
// order of their first key, so that two numberings of one partition are
// equal.
template <typename K>
std::map<K, int> Canonical(const std::map<K, std::string>& cls) {
  std::map<std::string, int> id;
  std::map<K, int> out;
  for (const auto& [k, c] : cls) out[k] = id.emplace(c, static_cast<int>(id.size())).first->second;
  return out;
}

// One run of a network in one form, with its outputs.
struct FormRun {
  Form form = kIds;
  std::vector<int> origOf;  // file id -> generated node (ids forms)
  Outcome outcome;
  std::map<std::string, Table> out;

  const Table& operator[](const std::string& member) const { return out.at(member); }
  // The generated node of a row, from its id column (ids forms) or its
  // label column (labels form).
  int Node(const Table& t, size_t row, const std::string& idCol, const std::string& labelCol) const {
    if (form == kLabels) return std::stoi(t.At(row, labelCol).substr(1));
    return origOf.at(std::stoi(t.At(row, idCol)));
  }
  // The node id column of a table whose nodes are named like DATA_NODES'.
  static std::string IdCol(const Table& t) { return t.Col("id") >= 0 ? "id" : "node_id"; }
  // A node table (one row per node) as generated node -> value of `col`.
  std::map<int, std::string> ByNode(const std::string& member, const std::string& col) const {
    const Table& t = (*this)[member];
    std::map<int, std::string> m;
    for (size_t r = 0; r < t.rows.size(); ++r) m[Node(t, r, IdCol(t), "label")] = t.At(r, col);
    return m;
  }
  // A link table as unordered (directed: ordered) generated pair -> value.
  std::map<std::pair<int, int>, std::string> ByLink(const std::string& member, const std::string& col,
                                                    bool directed) const {
    const Table& t = (*this)[member];
    std::map<std::pair<int, int>, std::string> m;
    for (size_t r = 0; r < t.rows.size(); ++r) {
      int a = Node(t, r, "from_id", "from_label"), b = Node(t, r, "to_id", "to_label");
      if (!directed && a > b) std::swap(a, b);
      m[{a, b}] = t.At(r, col);
    }
    return m;
  }
};

class NumberingTest : public nodrix_test::ProgramTest {
 protected:
  // Writes the network in each form, runs `program` on it (DATA_LINKS=links,
  // DATA_NODES=nodes in the work library) and reads back `members`.
  std::vector<FormRun> RunForms(const Net& net, const std::string& program, const std::vector<std::string>& members) {
    std::vector<FormRun> runs;
    std::mt19937 rng(static_cast<unsigned>(std::hash<std::string>{}(net.name)));
    for (Form form : kForms) {
      FormRun run;
      run.form = form;
      std::vector<int> idOf(net.n);
      std::iota(idOf.begin(), idOf.end(), 0);
      if (form == kPermuted) std::shuffle(idOf.begin(), idOf.end(), rng);
      run.origOf.assign(net.n, 0);
      for (int v = 0; v < net.n; ++v) run.origOf[idOf[v]] = v;
      auto name = [&](int v) { return form == kLabels ? "n" + std::to_string(v) : std::to_string(idOf[v]); };
      std::vector<Link> rows = net.links;
      if (form != kIds) {
        std::shuffle(rows.begin(), rows.end(), rng);
        if (!net.directed)
          for (Link& l : rows)
            if (rng() % 2) std::swap(l.a, l.b);
      }
      std::string links = form == kLabels ? "from_label,to_label,weight" : "from_id,to_id,weight";
      links += net.bounds ? ",upper\n" : "\n";
      for (const Link& l : rows) {
        links += name(l.a) + "," + name(l.b) + "," + Num(l.w);
        links += net.bounds ? "," + Num(l.upper) + "\n" : "\n";
      }
      WriteFile("links.csv", links);
      std::vector<int> order(net.n);
      std::iota(order.begin(), order.end(), 0);
      if (form == kLabels) std::shuffle(order.begin(), order.end(), rng);
      std::string nodes = form == kLabels ? "label,weight\n" : "id,weight\n";
      for (int k = 0; k < net.n; ++k) {
        const int v = form == kLabels ? order[k] : run.origOf[k];
        nodes += name(v) + "," + Num(net.nodeWeight[v]) + "\n";
      }
      WriteFile("nodes.csv", nodes);
      run.outcome = Nodrix(program);
      EXPECT_EQ(run.outcome.status, 0) << net.name << ", " << FormName(form) << "\n" << run.outcome.log;
      for (const std::string& m : members) run.out[m] = ReadCsv(m);
      runs.push_back(std::move(run));
    }
    return runs;
  }

  // Every form's node values of `col` against the first form's.
  static void ExpectSameByNode(const Net& net, const std::vector<FormRun>& runs, const std::string& member,
                               const std::string& col, double tol) {
    const auto want = runs[0].ByNode(member, col);
    ASSERT_EQ(static_cast<int>(want.size()), net.n) << net.name << " " << member;
    for (size_t f = 1; f < runs.size(); ++f) {
      const auto got = runs[f].ByNode(member, col);
      ASSERT_EQ(got.size(), want.size()) << net.name << " " << member << " " << FormName(runs[f].form);
      int bad = 0;
      for (const auto& [v, x] : want) {
        if (Near(x, got.at(v), tol)) continue;
        if (bad++ < 3)
          ADD_FAILURE() << net.name << ", " << FormName(runs[f].form) << ": " << col << " of node " << v << " is "
                        << got.at(v) << ", as generated " << x;
      }
      EXPECT_EQ(bad, 0) << net.name << ", " << FormName(runs[f].form) << ": " << col;
    }
  }
  // Every node column of a node table but the id, label, weight and those
  // named in `skip`.
  static void ExpectSameNodeColumns(const Net& net, const std::vector<FormRun>& runs, const std::string& member,
                                    const std::set<std::string>& skip, double tol, double tolIterative) {
    const Table& t = runs[0][member];
    for (const std::string& col : t.header) {
      if (col == FormRun::IdCol(t) || col == "label" || col == "weight" || skip.count(col)) continue;
      const bool iterative = col.rfind("centr_eigen", 0) == 0 || col.rfind("centr_hub", 0) == 0 ||
                             col.rfind("centr_auth", 0) == 0 || col.rfind("centr_pagerank", 0) == 0;
      ExpectSameByNode(net, runs, member, col, iterative ? tolIterative : tol);
    }
  }
  // The partition of `col` (one class per value) the same in every form.
  static void ExpectSamePartition(const Net& net, const std::vector<FormRun>& runs, const std::string& member,
                                  const std::string& col) {
    const auto want = Canonical(runs[0].ByNode(member, col));
    for (size_t f = 1; f < runs.size(); ++f)
      EXPECT_EQ(Canonical(runs[f].ByNode(member, col)), want) << net.name << ", " << FormName(runs[f].form) << ": "
                                                               << col << " as a partition";
  }
  // The number in the log line "prefix N ..." in every run, in order.
  static std::vector<std::string> LogNumbers(const std::string& log, const std::string& prefix) {
    std::vector<std::string> out;
    for (size_t at = log.find(prefix); at != std::string::npos; at = log.find(prefix, at + 1)) {
      const size_t from = at + prefix.size();
      out.push_back(log.substr(from, log.find_first_not_of("0123456789", from) - from));
    }
    return out;
  }
};

// ---------------------------------------------------------------- networks

std::vector<double> RandomWeights(std::mt19937* rng, int n, bool integer) {
  std::vector<double> w(n);
  for (double& x : w) x = integer ? 1 + (*rng)() % 5 : std::round(std::uniform_real_distribution<double>(0.1, 5)(*rng) * 1000) / 1000;
  return w;
}

double LinkWeight(std::mt19937* rng, bool integer) {
  return integer ? 1 + (*rng)() % 4 : std::round(std::uniform_real_distribution<double>(0.5, 5)(*rng) * 1000) / 1000;
}

// A connected undirected network: a random tree and then random links, no
// self links or duplicates; integer weights make shortest paths tie often.
Net Connected(const std::string& name, unsigned seed, int n, int extra, bool integer) {
  std::mt19937 rng(seed);
  Net net;
  net.name = name;
  net.n = n;
  std::set<std::pair<int, int>> seen;
  auto add = [&](int a, int b) {
    if (a == b || !seen.insert({std::min(a, b), std::max(a, b)}).second) return;
    net.links.push_back({a, b, LinkWeight(&rng, integer)});
  };
  for (int v = 1; v < n; ++v) add(v, static_cast<int>(rng() % v));
  for (int k = 0; k < 20 * extra && static_cast<int>(net.links.size()) < n - 1 + extra; ++k)
    add(static_cast<int>(rng() % n), static_cast<int>(rng() % n));
  net.nodeWeight = RandomWeights(&rng, n, integer);
  return net;
}

// Two connected parts of sizes n1 and n2 and one node without links.
Net Split(const std::string& name, unsigned seed, int n1, int n2, bool integer) {
  Net a = Connected(name, seed, n1, n1, integer);
  const Net b = Connected(name, seed + 1, n2, n2 / 2, integer);
  for (Link l : b.links) a.links.push_back({l.a + n1, l.b + n1, l.w});
  a.n = n1 + n2 + 1;
  a.nodeWeight.insert(a.nodeWeight.end(), b.nodeWeight.begin(), b.nodeWeight.end());
  a.nodeWeight.push_back(2.5);
  return a;
}

// A directed network: random arcs (some both ways), no self links or
// duplicates.
Net Directed(const std::string& name, unsigned seed, int n, int m, bool integer) {
  std::mt19937 rng(seed);
  Net net;
  net.name = name;
  net.n = n;
  net.directed = true;
  std::set<std::pair<int, int>> seen;
  for (int k = 0; k < 20 * m && static_cast<int>(net.links.size()) < m; ++k) {
    const int a = static_cast<int>(rng() % n), b = static_cast<int>(rng() % n);
    if (a == b || !seen.insert({a, b}).second) continue;
    net.links.push_back({a, b, LinkWeight(&rng, integer)});
    if (rng() % 4 == 0 && seen.insert({b, a}).second) net.links.push_back({b, a, LinkWeight(&rng, integer)});
  }
  net.nodeWeight = RandomWeights(&rng, n, integer);
  return net;
}

Net Undirected1() { return Connected("connected, integer weights", 11, 22, 30, true); }
Net Undirected2() { return Split("two parts and a lone node, real weights", 12, 16, 11, false); }
Net Directed1() { return Directed("directed, integer weights", 13, 20, 55, true); }
Net Directed2() { return Directed("directed, real weights", 14, 24, 70, false); }

const char* kUndirectedAll =
    "NODRIX DATA_LINKS=links DATA_NODES=nodes OUT_NODES=nodes_out OUT_LINKS=links_out; CONCOMP; BICONCOMP; "
    "CENTRALITY DEGREE=OUT CLOSE=BOTH BETWEEN=BOTH INFLUENCE=BOTH CLUSTERING_COEF EIGEN=BOTH PAGERANK=BOTH; CORE; "
    "SUMMARY OUT=summary CONCOMP=2 SHORTPATH=BOTH DIAMETER_APPROX=BOTH;";
const char* kDirectedAll =
    "NODRIX DATA_LINKS=links DATA_NODES=nodes GRAPH_DIRECTION=DIRECTED OUT_NODES=nodes_out OUT_LINKS=links_out; "
    "CONCOMP; CENTRALITY DEGREE=BOTH CLOSE=BOTH BETWEEN=BOTH INFLUENCE=BOTH CLUSTERING_COEF HUB=BOTH AUTH=BOTH "
    "PAGERANK=BOTH; CORE DIRECTION=BOTH; SUMMARY OUT=summary CONCOMP=1 SHORTPATH=BOTH;";

// ---------------------------------------------------------------- tests

// Components as partitions of the nodes: depth-first (in the order of the
// smallest id), strong components on a directed network, and union-find,
// whose component ids follow the numbering by definition.
TEST_F(NumberingTest, ComponentsAsPartitions) {
  for (const Net& net : {Undirected2(), Directed1()}) {
    const std::string dir = net.directed ? " GRAPH_DIRECTION=DIRECTED" : "";
    std::string program = "NODRIX DATA_LINKS=links DATA_NODES=nodes OUT_NODES=dfs" + dir + "; CONCOMP;";
    if (!net.directed) program += " NODRIX DATA_LINKS=links DATA_NODES=nodes OUT_NODES=uf; CONCOMP ALGORITHM=UNION_FIND;";
    const auto runs = RunForms(net, program, net.directed ? std::vector<std::string>{"dfs"} : std::vector<std::string>{"dfs", "uf"});
    ExpectSamePartition(net, runs, "dfs", "comp_id");
    if (!net.directed) {
      ExpectSamePartition(net, runs, "uf", "comp_id");
      EXPECT_EQ(Canonical(runs[0].ByNode("uf", "comp_id")), Canonical(runs[0].ByNode("dfs", "comp_id")));
    }
    // Depth-first numbers its components by their smallest node id.
    for (const FormRun& run : runs) {
      const Table& t = run["dfs"];
      std::map<std::string, int> smallest;
      for (size_t r = 0; r < t.rows.size(); ++r) {
        const int id = std::stoi(t.At(r, FormRun::IdCol(t)));
        auto [it, fresh] = smallest.emplace(t.At(r, "comp_id"), id);
        if (!fresh) it->second = std::min(it->second, id);
      }
      if (net.directed) continue;  // strong components come in reach order
      std::vector<std::pair<int, int>> byId;
      for (const auto& [c, id] : smallest) byId.emplace_back(id, std::stoi(c));
      std::sort(byId.begin(), byId.end());
      for (size_t k = 0; k < byId.size(); ++k) EXPECT_EQ(byId[k].second, static_cast<int>(k)) << FormName(run.form);
    }
  }
}

// Articulation points node by node, biconnected components as a partition
// of the links.
TEST_F(NumberingTest, BiconnectedComponentsAndArticulationPoints) {
  for (const Net& net : {Undirected1(), Undirected2()}) {
    const auto runs = RunForms(net, "NODRIX DATA_LINKS=links DATA_NODES=nodes OUT_NODES=nodes_out OUT_LINKS=links_out; "
                                    "BICONCOMP;",
                               {"nodes_out", "links_out"});
    ExpectSameByNode(net, runs, "nodes_out", "art_point", 0);
    const auto want = Canonical(runs[0].ByLink("links_out", "bicomp_id", false));
    for (size_t f = 1; f < runs.size(); ++f)
      EXPECT_EQ(Canonical(runs[f].ByLink("links_out", "bicomp_id", false)), want) << net.name << ", " << FormName(runs[f].form);
  }
}

// The length of every shortest path (all pairs), weighted and in hops.
TEST_F(NumberingTest, ShortestPathLengths) {
  for (const Net& net : {Undirected1(), Undirected2(), Directed1(), Directed2()}) {
    const std::string dir = net.directed ? " GRAPH_DIRECTION=DIRECTED" : "";
    const auto runs = RunForms(net,
                               "NODRIX DATA_LINKS=links DATA_NODES=nodes" + dir + "; SHORTPATH OUT=wt; NODRIX "
                               "DATA_LINKS=links DATA_NODES=nodes" + dir + "; SHORTPATH OUT=hops WEIGHT=NO;",
                               {"wt", "hops"});
    for (const std::string member : {"wt", "hops"}) {
      auto lengths = [&](const FormRun& run) {
        const Table& t = run[member];
        std::map<std::pair<int, int>, double> len;
        for (size_t r = 0; r < t.rows.size(); ++r)
          len[{run.Node(t, r, "source", "source_label"), run.Node(t, r, "sink", "sink_label")}] += t.Num(r, "weight");
        return len;
      };
      const auto want = lengths(runs[0]);
      EXPECT_GT(want.size(), static_cast<size_t>(net.n)) << net.name;
      for (size_t f = 1; f < runs.size(); ++f) {
        const auto got = lengths(runs[f]);
        ASSERT_EQ(got.size(), want.size()) << net.name << ", " << FormName(runs[f].form) << ", " << member;
        for (const auto& [pair, l] : want)
          EXPECT_NEAR(got.at(pair), l, 1e-12 * l) << net.name << ", " << FormName(runs[f].form) << ", " << member
                                                  << " " << pair.first << " -> " << pair.second;
      }
    }
  }
}

// Every centrality metric node by node, and link betweenness link by link.
TEST_F(NumberingTest, EveryCentralityMetric) {
  for (const Net& net : {Undirected1(), Undirected2(), Directed1(), Directed2()}) {
    const auto runs = RunForms(net, net.directed ? kDirectedAll : kUndirectedAll, {"nodes_out", "links_out"});
    ExpectSameNodeColumns(net, runs, "nodes_out", {"comp_id"}, 1e-12, 1e-7);
    for (const char* col : {"centr_between_wt", "centr_between_unwt"}) {
      const auto want = runs[0].ByLink("links_out", col, net.directed);
      for (size_t f = 1; f < runs.size(); ++f) {
        const auto got = runs[f].ByLink("links_out", col, net.directed);
        ASSERT_EQ(got.size(), want.size()) << net.name;
        for (const auto& [l, x] : want)
          EXPECT_TRUE(Near(x, got.at(l), 1e-12)) << net.name << ", " << FormName(runs[f].form) << ": " << col << " of "
                                                 << l.first << "-" << l.second << " is " << got.at(l) << ", as generated " << x;
      }
    }
  }
  // Closeness where some pairs have no path, by each rule for those pairs.
  for (const Net& net : {Undirected2(), Directed2()}) {
    const std::string head = std::string("NODRIX DATA_LINKS=links DATA_NODES=nodes") +
                             (net.directed ? " GRAPH_DIRECTION=DIRECTED" : "");
    const auto runs = RunForms(net,
                               head + " OUT_NODES=zero; CENTRALITY CLOSE=BOTH CLOSE_NOPATH=ZERO;" + head +
                                   " OUT_NODES=diam; CENTRALITY CLOSE=BOTH CLOSE_NOPATH=DIAMETER;",
                               {"zero", "diam"});
    for (const std::string member : {"zero", "diam"}) ExpectSameNodeColumns(net, runs, member, {}, 1e-12, 1e-12);
  }
}

// Links of weight 0 (forming no cycle) make shortest paths tie; closeness
// and betweenness are the same under every numbering.
TEST_F(NumberingTest, CentralityOverLinksOfWeightZero) {
  for (bool directed : {false, true}) {
    Net net = directed ? Directed("directed, links of weight 0", 21, 16, 40, true)
                       : Connected("links of weight 0", 22, 18, 16, true);
    // Every fourth link weighs 0; on the undirected network only tree links
    // do, so that they form no cycle.
    for (size_t k = 0; k < net.links.size(); k += 4)
      if (directed || static_cast<int>(k) < net.n - 1) net.links[k].w = 0;
    const std::string dir = directed ? " GRAPH_DIRECTION=DIRECTED" : "";
    const auto runs = RunForms(net,
                               "NODRIX DATA_LINKS=links DATA_NODES=nodes OUT_NODES=nodes_out OUT_LINKS=links_out" +
                                   dir + "; CENTRALITY CLOSE=WEIGHT BETWEEN=WEIGHT BETWEEN_NORM=NO;",
                               {"nodes_out", "links_out"});
    ExpectSameNodeColumns(net, runs, "nodes_out", {}, 1e-12, 1e-12);
    const auto want = runs[0].ByLink("links_out", "centr_between_wt", directed);
    for (size_t f = 1; f < runs.size(); ++f) {
      const auto got = runs[f].ByLink("links_out", "centr_between_wt", directed);
      for (const auto& [l, x] : want)
        EXPECT_TRUE(Near(x, got.at(l), 1e-12)) << net.name << ", " << FormName(runs[f].form) << ": link " << l.first
                                               << "-" << l.second;
    }
  }
}

// Core numbers: undirected, and on a directed network by in- and by
// out-degree.
TEST_F(NumberingTest, CoreNumbers) {
  for (const Net& net : {Undirected1(), Undirected2(), Directed1()}) {
    const std::string dir = net.directed ? " GRAPH_DIRECTION=DIRECTED" : "";
    const auto runs = RunForms(net,
                               "NODRIX DATA_LINKS=links DATA_NODES=nodes OUT_NODES=cores" + dir + "; CORE" +
                                   (net.directed ? " DIRECTION=BOTH;" : ";"),
                               {"cores"});
    ExpectSameNodeColumns(net, runs, "cores", {}, 0, 0);
  }
}

// The maximal cliques as sets of nodes.
TEST_F(NumberingTest, Cliques) {
  for (const Net& net : {Undirected1(), Undirected2(), Connected("dense", 31, 14, 50, true)}) {
    const auto runs = RunForms(net, "NODRIX DATA_LINKS=links DATA_NODES=nodes; CLIQUE OUT=cliques;", {"cliques"});
    auto cliques = [](const FormRun& run) {
      const Table& t = run["cliques"];
      std::map<std::string, std::set<int>> byId;
      for (size_t r = 0; r < t.rows.size(); ++r) byId[t.At(r, "clique_id")].insert(run.Node(t, r, FormRun::IdCol(t), "label"));
      std::set<std::set<int>> all;
      for (const auto& [id, nodes] : byId) all.insert(nodes);
      return all;
    };
    const auto want = cliques(runs[0]);
    EXPECT_GT(want.size(), 5u) << net.name;
    for (size_t f = 1; f < runs.size(); ++f) EXPECT_EQ(cliques(runs[f]), want) << net.name << ", " << FormName(runs[f].form);
  }
}

// Every elementary cycle of up to 5 nodes: the count in the log and the
// cycles as node sequences (from their smallest node; an undirected cycle
// in either direction).
TEST_F(NumberingTest, CycleCountsAndCycles) {
  for (const Net& net : {Undirected1(), Directed1()}) {
    const std::string dir = net.directed ? " GRAPH_DIRECTION=DIRECTED" : "";
    const auto runs = RunForms(net,
                               "NODRIX DATA_LINKS=links DATA_NODES=nodes" + dir +
                                   "; CYCLE MODE=GET_ALL_CYCLES MAXLENGTH=5 OUT=cycles;",
                               {"cycles"});
    auto cycles = [&](const FormRun& run) {
      const Table& t = run["cycles"];
      std::map<std::string, std::vector<int>> byId;
      for (size_t r = 0; r < t.rows.size(); ++r) byId[t.At(r, "cycle_id")].push_back(run.Node(t, r, FormRun::IdCol(t), "label"));
      std::set<std::vector<int>> all;
      for (auto [id, c] : byId) {
        c.pop_back();  // the first node again
        std::rotate(c.begin(), std::min_element(c.begin(), c.end()), c.end());
        if (!net.directed && c.size() > 2 && c.back() < c[1]) std::reverse(c.begin() + 1, c.end());
        all.insert(c);
      }
      return all;
    };
    const auto want = cycles(runs[0]);
    const auto counts = LogNumbers(runs[0].outcome.log, "The graph has ");
    ASSERT_EQ(counts.size(), 1u) << runs[0].outcome.log;
    EXPECT_EQ(counts[0], std::to_string(want.size())) << net.name;
    EXPECT_GT(want.size(), 10u) << net.name;
    for (size_t f = 1; f < runs.size(); ++f) {
      EXPECT_EQ(LogNumbers(runs[f].outcome.log, "The graph has "), counts) << net.name << ", " << FormName(runs[f].form);
      EXPECT_EQ(cycles(runs[f]), want) << net.name << ", " << FormName(runs[f].form);
    }
  }
}

// The minimum spanning forest's weight and link count; among links of equal
// weight another tree may be taken, of the same weight.
TEST_F(NumberingTest, SpanningTreeWeight) {
  for (const Net& net : {Undirected1(), Undirected2()}) {
    const auto runs = RunForms(net, "NODRIX DATA_LINKS=links DATA_NODES=nodes; MINSPANTREE OUT=tree;", {"tree"});
    auto weight = [](const FormRun& run) {
      double w = 0;
      for (size_t r = 0; r < run["tree"].rows.size(); ++r) w += run["tree"].Num(r, "weight");
      return w;
    };
    for (size_t f = 1; f < runs.size(); ++f) {
      EXPECT_EQ(runs[f]["tree"].rows.size(), runs[0]["tree"].rows.size()) << net.name;
      EXPECT_NEAR(weight(runs[f]), weight(runs[0]), 1e-12 * weight(runs[0])) << net.name << ", " << FormName(runs[f].form);
    }
  }
}

// Min-cost flow on networks with bounds whose supplies come from a feasible
// flow: the status and the cost of the flow.
TEST_F(NumberingTest, FlowCosts) {
  for (bool integer : {true, false}) {
    Net net = Directed(integer ? "flow, integer costs" : "flow, real costs", integer ? 41 : 42, 18, 60, integer);
    net.bounds = true;
    std::mt19937 rng(43);
    std::fill(net.nodeWeight.begin(), net.nodeWeight.end(), 0.0);
    for (Link& l : net.links) {
      l.upper = 1 + rng() % 8;
      const double flow = static_cast<double>(rng() % static_cast<unsigned>(l.upper + 1));
      net.nodeWeight[l.a] += flow;
      net.nodeWeight[l.b] -= flow;
    }
    const auto runs = RunForms(net,
                               "NODRIX DATA_LINKS=links DATA_NODES=nodes GRAPH_DIRECTION=DIRECTED OUT_LINKS=flows; "
                               "NETFLOW_MINCOST;",
                               {"flows"});
    auto cost = [](const FormRun& run) {
      double c = 0;
      for (size_t r = 0; r < run["flows"].rows.size(); ++r) c += run["flows"].Num(r, "flow_mcf") * run["flows"].Num(r, "weight");
      return c;
    };
    EXPECT_NE(runs[0].outcome.macros.find("MCF_STATUS=OPTIMAL"), std::string::npos) << runs[0].outcome.macros;
    for (size_t f = 1; f < runs.size(); ++f) {
      EXPECT_EQ(StatusOf(runs[f].outcome), StatusOf(runs[0].outcome)) << net.name;
      EXPECT_NEAR(cost(runs[f]), cost(runs[0]), 1e-9 * cost(runs[0])) << net.name << ", " << FormName(runs[f].form);
    }
  }
}

// The summary row and the summary's node values (link weight sums,
// eccentricities). The approximate diameter starts at the first node, so it
// follows the numbering; it is never above the diameter.
TEST_F(NumberingTest, SummaryValues) {
  for (const Net& net : {Undirected1(), Undirected2(), Directed1()}) {
    const auto runs = RunForms(net, net.directed ? kDirectedAll : kUndirectedAll, {"summary", "nodes_out"});
    const Table& want = runs[0]["summary"];
    ASSERT_EQ(want.rows.size(), 1u);
    for (size_t f = 0; f < runs.size(); ++f) {
      const Table& got = runs[f]["summary"];
      ASSERT_EQ(got.header, want.header) << net.name;
      for (const std::string& col : want.header) {
        if (col.rfind("diameter_approx", 0) == 0) {
          const std::string exact = col == "diameter_approx_wt" ? "diameter_wt" : "diameter_unwt";
          EXPECT_LE(got.Num(0, col), got.Num(0, exact) * (1 + 1e-12)) << net.name << ", " << FormName(runs[f].form);
          continue;
        }
        EXPECT_TRUE(Near(got.At(0, col), want.At(0, col), 1e-12))
            << net.name << ", " << FormName(runs[f].form) << ": " << col << " is " << got.At(0, col) << ", as generated "
            << want.At(0, col);
      }
    }
    for (const char* col : {"weight_sum1hop", "eccentr_wt_out", "eccentr_unwt_out"})
      ExpectSameByNode(net, runs, "nodes_out", col, 1e-12);
  }
}

// On a forest the approximate diameter is exact, whatever the numbering
// (each source's farthest node ends a longest path of its tree).
TEST_F(NumberingTest, ApproximateDiameterOfAForest) {
  Net forest;
  forest.name = "forest";
  std::mt19937 rng(51);
  int base = 0;
  for (int size : {3, 2, 14, 5, 2, 9}) {
    for (int v = 1; v < size; ++v) forest.links.push_back({base + v, base + static_cast<int>(rng() % v), LinkWeight(&rng, false)});
    base += size;
  }
  forest.n = base;
  forest.nodeWeight.assign(base, 1.0);
  const auto runs = RunForms(forest,
                             "NODRIX DATA_LINKS=links DATA_NODES=nodes; SUMMARY OUT=summary SHORTPATH=BOTH "
                             "DIAMETER_APPROX=BOTH;",
                             {"summary"});
  for (const FormRun& run : runs) {
    EXPECT_EQ(run["summary"].At(0, "diameter_approx_unwt"), run["summary"].At(0, "diameter_unwt")) << FormName(run.form);
    EXPECT_TRUE(Near(run["summary"].At(0, "diameter_approx_wt"), run["summary"].At(0, "diameter_wt"), 1e-12))
        << FormName(run.form);
  }
}

// Reach counts and weights of every node as its own source: within 1, 2
// and 3 hops (the sources left out at 2), and the in- and out-sets of a
// directed network. The reach id is the source's id + 1, so it follows the
// numbering and is not compared.
TEST_F(NumberingTest, ReachCounts) {
  for (const Net& net : {Undirected2(), Directed1()}) {
    const std::string head = std::string("NODRIX DATA_LINKS=links DATA_NODES=nodes") +
                             (net.directed ? " GRAPH_DIRECTION=DIRECTED; " : "; ");
    const std::string program = head + "REACH EACH_SOURCE LIMIT=1 OUT_COUNTS=r1" + (net.directed ? " DIGRAPH;" : ";") +
                                head + "REACH EACH_SOURCE LIMIT=2 IGNORE_SELF OUT_COUNTS=r2;" + head +
                                "REACH EACH_SOURCE LIMIT=3 OUT_COUNTS=r3;";
    const auto runs = RunForms(net, program, {"r1", "r2", "r3"});
    for (const std::string member : {"r1", "r2", "r3"}) {
      ASSERT_EQ(static_cast<int>(runs[0][member].rows.size()), net.n) << net.name << " " << member;
      ExpectSameNodeColumns(net, runs, member, {"reach"}, 1e-12, 1e-12);
    }
  }
}

// Eigenvalues of the adjacency matrix (largest and smallest), the power
// method's vector node by node, and the eigenvalues of a symmetric matrix
// whose rows and columns are permuted alike.
TEST_F(NumberingTest, Eigenvalues) {
  const Net net = Undirected1();
  const auto runs = RunForms(net,
                             "NODRIX DATA_LINKS=links DATA_NODES=nodes; EIGENVECTOR WHICH=LA NEIGEN=3 OUT=la; "
                             "NODRIX DATA_LINKS=links DATA_NODES=nodes; EIGENVECTOR WHICH=SA NEIGEN=2 OUT=sa; "
                             "NODRIX DATA_LINKS=links DATA_NODES=nodes; EIGENVECTOR ALGORITHM=POWER OUT=power;",
                             {"la", "sa", "power"});
  auto values = [](const Table& t) {
    std::vector<double> v;
    for (const std::string& col : t.header)
      if (col.rfind("eigen_", 0) == 0) v.push_back(t.Num(t.rows.size() - 1, col));
    return v;
  };
  for (const std::string member : {"la", "sa", "power"}) {
    const auto want = values(runs[0][member]);
    ASSERT_FALSE(want.empty());
    for (size_t f = 1; f < runs.size(); ++f) {
      const auto got = values(runs[f][member]);
      ASSERT_EQ(got.size(), want.size());
      for (size_t k = 0; k < want.size(); ++k)
        EXPECT_NEAR(got[k], want[k], 1e-9 * std::fabs(want.back())) << member << ", " << FormName(runs[f].form);
    }
  }
  // The power method's vector; the eigenvalue row has no node.
  auto vector = [](const FormRun& run) {
    const Table& t = run["power"];
    std::map<int, double> m;
    for (size_t r = 0; r + 1 < t.rows.size(); ++r) m[run.Node(t, r, FormRun::IdCol(t), "label")] = t.Num(r, "eigen_1");
    return m;
  };
  const auto want = vector(runs[0]);
  ASSERT_EQ(static_cast<int>(want.size()), net.n);
  for (size_t f = 1; f < runs.size(); ++f) {
    const auto got = vector(runs[f]);
    for (const auto& [v, x] : want) EXPECT_NEAR(got.at(v), x, 1e-7) << "node " << v << ", " << FormName(runs[f].form);
  }

  // A random symmetric matrix, and P A P' for a random permutation P.
  std::mt19937 rng(61);
  const int dim = 9;
  std::vector<std::vector<double>> a(dim, std::vector<double>(dim));
  for (int i = 0; i < dim; ++i)
    for (int j = 0; j <= i; ++j) a[i][j] = a[j][i] = std::round(std::uniform_real_distribution<double>(-3, 3)(rng) * 100) / 100;
  std::vector<int> p(dim);
  std::iota(p.begin(), p.end(), 0);
  std::vector<std::vector<double>> results;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) std::shuffle(p.begin(), p.end(), rng);
    std::string text;
    for (int j = 0; j < dim; ++j) text += (j ? ",c" : "c") + std::to_string(j);
    text += "\n";
    for (int i = 0; i < dim; ++i) {
      for (int j = 0; j < dim; ++j) text += Num(a[p[i]][p[j]]) + (j + 1 < dim ? "," : "");
      text += "\n";
    }
    WriteFile("matrix.csv", text);
    const Outcome r = Nodrix("NODRIX DATA_MATRIX=matrix; EIGENVECTOR WHICH=BE NEIGEN=4 OUT=me;");
    ASSERT_EQ(r.status, 0) << r.log;
    results.push_back(values(ReadCsv("me")));
  }
  ASSERT_EQ(results[0].size(), 4u);
  for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(results[1][k], results[0][k], 1e-9 * std::fabs(results[0].back())) << k;
}

// The total cost of a linear assignment: on a bipartite directed network,
// and on a cost matrix whose rows and columns are permuted, by the dense
// and the core method.
TEST_F(NumberingTest, AssignmentTotals) {
  std::mt19937 rng(71);
  Net net;
  net.name = "bipartite";
  net.directed = true;
  const int rows = 7, cols = 10;
  net.n = rows + cols;
  for (int r = 0; r < rows; ++r) {
    std::set<int> to;
    while (to.size() < 5) to.insert(rows + static_cast<int>(rng() % cols));
    for (int c : to) net.links.push_back({r, c, static_cast<double>(1 + rng() % 20)});
  }
  net.nodeWeight.assign(net.n, 1.0);
  const auto runs = RunForms(net, "NODRIX DATA_LINKS=links DATA_NODES=nodes GRAPH_DIRECTION=DIRECTED; "
                                  "LINEAR_ASSIGNMENT OUT=pairs;",
                             {"pairs"});
  auto total = [](const Table& t, const std::string& col) {
    double c = 0;
    for (size_t r = 0; r < t.rows.size(); ++r) c += t.Num(r, col);
    return c;
  };
  const Table& want = runs[0]["pairs"];
  EXPECT_EQ(want.rows.size(), static_cast<size_t>(rows));
  for (size_t f = 1; f < runs.size(); ++f) {
    EXPECT_EQ(runs[f]["pairs"].rows.size(), want.rows.size());
    EXPECT_EQ(total(runs[f]["pairs"], "weight"), total(want, "weight")) << FormName(runs[f].form);
  }

  // A 8 x 11 matrix of real costs, as given and permuted.
  const int m = 8, k = 11;
  std::vector<std::vector<double>> cost(m, std::vector<double>(k));
  for (auto& row : cost)
    for (double& c : row) c = std::round(std::uniform_real_distribution<double>(0, 50)(rng) * 1000) / 1000;
  std::vector<int> pr(m), pc(k);
  std::iota(pr.begin(), pr.end(), 0);
  std::iota(pc.begin(), pc.end(), 0);
  std::vector<double> totals;
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) {
      std::shuffle(pr.begin(), pr.end(), rng);
      std::shuffle(pc.begin(), pc.end(), rng);
    }
    std::string text;
    for (int j = 0; j < k; ++j) text += (j ? ",c" : "c") + std::to_string(pc[j]);
    text += "\n";
    for (int i = 0; i < m; ++i) {
      for (int j = 0; j < k; ++j) text += Num(cost[pr[i]][pc[j]]) + (j + 1 < k ? "," : "");
      text += "\n";
    }
    WriteFile("costs.csv", text);
    const Outcome r = Nodrix("NODRIX DATA_MATRIX=costs; LINEAR_ASSIGNMENT OUT=dense; NODRIX DATA_MATRIX=costs; "
                             "LINEAR_ASSIGNMENT ALGORITHM=CORE OUT=core;");
    ASSERT_EQ(r.status, 0) << r.log;
    totals.push_back(total(ReadCsv("dense"), "cost"));
    totals.push_back(total(ReadCsv("core"), "cost"));
  }
  for (double t : totals) EXPECT_NEAR(t, totals[0], 1e-12 * totals[0]);
}

// Communities. The modularity levels and label propagation visit the nodes
// by id and settle ties by link order, so the partition follows the
// numbering; what stays is that each reported modularity is that of its own
// partition of the network. Where the communities are clear (cliques joined
// by single links) every numbering finds the same ones.
TEST_F(NumberingTest, CommunitiesKeepTheirModularity) {
  Net rings;
  rings.name = "ring of cliques";
  std::mt19937 rng(81);
  const int cliques = 6, size = 5;
  for (int c = 0; c < cliques; ++c) {
    for (int i = 0; i < size; ++i)
      for (int j = i + 1; j < size; ++j) rings.links.push_back({c * size + i, c * size + j, LinkWeight(&rng, false)});
    rings.links.push_back({c * size, ((c + 1) % cliques) * size + 1, 0.5});
  }
  rings.n = cliques * size;
  rings.nodeWeight.assign(rings.n, 1.0);
  for (const Net& net : {Undirected1(), Undirected2(), rings}) {
    const auto runs = RunForms(net,
                               "NODRIX DATA_LINKS=links DATA_NODES=nodes OUT_NODES=mod; COMMUNITY OUT_LEVEL=mod_level; "
                               "NODRIX DATA_LINKS=links DATA_NODES=nodes OUT_NODES=lp; COMMUNITY LABEL_PROPAGATION=1 "
                               "OUT_LEVEL=lp_level;",
                               {"mod", "mod_level", "lp", "lp_level"});
    // The modularity of a partition of the generated network.
    auto modularity = [&](const std::map<int, std::string>& part) {
      std::map<std::string, double> in, tot;
      double total = 0;
      for (const Link& l : net.links) {
        total += 2 * l.w;
        tot[part.at(l.a)] += l.w;
        tot[part.at(l.b)] += l.w;
        if (part.at(l.a) == part.at(l.b)) in[part.at(l.a)] += 2 * l.w;
      }
      double q = 0;
      for (const auto& [c, t] : tot) q += in[c] / total - (t / total) * (t / total);
      return q;
    };
    for (const FormRun& run : runs) {
      for (const auto& [nodes, level] : {std::pair<std::string, std::string>{"mod", "mod_level"}, {"lp", "lp_level"}}) {
        ASSERT_EQ(run[level].rows.size(), 1u) << net.name << " " << level;
        EXPECT_NEAR(run[level].Num(0, "modularity"), modularity(run.ByNode(nodes, "comm_id_1")), 1e-9)
            << net.name << ", " << FormName(run.form) << ", " << nodes;
      }
    }
    if (&net == &rings || net.name == rings.name) {
      for (size_t f = 0; f < runs.size(); ++f) {
        const auto part = Canonical(runs[f].ByNode("mod", "comm_id_1"));
        for (int v = 0; v < net.n; ++v) EXPECT_EQ(part.at(v), v / size) << FormName(runs[f].form) << " node " << v;
      }
    }
  }
}

// The transitive closure of a directed network as a set of links.
TEST_F(NumberingTest, TransitiveClosure) {
  Net net = Directed("sparse directed", 91, 18, 24, true);
  const auto runs = RunForms(net, "NODRIX DATA_LINKS=links DATA_NODES=nodes GRAPH_DIRECTION=DIRECTED; "
                                  "TRANSITIVE_CLOSURE OUT=closure;",
                             {"closure"});
  auto links = [](const FormRun& run) {
    const Table& t = run["closure"];
    std::set<std::pair<int, int>> s;
    for (size_t r = 0; r < t.rows.size(); ++r) s.insert({run.Node(t, r, "from_id", "from_label"), run.Node(t, r, "to_id", "to_label")});
    return s;
  };
  const auto want = links(runs[0]);
  EXPECT_GT(want.size(), net.links.size());
  for (size_t f = 1; f < runs.size(); ++f) EXPECT_EQ(links(runs[f]), want) << FormName(runs[f].form);
}

}  // namespace
