// Table resolution against a table server on 127.0.0.1 run by the test.
#include <gtest/gtest.h>
#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "support/atomic_file.hpp"
#include "support/folder.hpp"
#include "table_samples.hpp"
#include "table_signing.hpp"
#include "varo_protocol/table_sources.hpp"

using namespace protocol;
using protocol::testing::sample_table_json;
using protocol::testing::TestSigner;
namespace fs = std::filesystem;

namespace {

// The time limit of a fetch that is to succeed: the whole request, a body of
// up to 4 MiB included, however slow a loaded machine is; only a server that
// never answers takes this long.
constexpr std::chrono::milliseconds kNoAnswer = std::chrono::seconds(60);

// One canned response; a non-empty encoding sets Content-Encoding so a test can serve an already
// compressed body.
struct Reply {
    int status = 200;
    std::string body;
    std::string encoding;  // Content-Encoding, when set
};

// An HTTP server on a loopback port chosen by the OS, serving Reply entries by the path after
// /tabelas/. It records every requested path and can block handlers until release(), with one
// mutex guarding all of its state.
class TableServer {
public:
    TableServer() {
        server_.Get(R"(/tabelas/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            std::unique_lock lock(mutex_);
            // The path is recorded before any wait, so requests() lists a held request too.
            requests_.push_back(req.matches[1]);
            if (hold_) {
                // The wait drops the mutex, so put() and release() can run while a handler is
                // blocked.
                held_.wait(lock, [this] { return !hold_; });
            }
            auto it = files_.find(req.matches[1]);
            // A name never put() gets a 404 with an empty body.
            if (it == files_.end()) {
                res.status = 404;
                return;
            }
            res.status = it->second.status;
            if (!it->second.encoding.empty()) res.set_header("Content-Encoding", it->second.encoding);
            res.set_content(it->second.body, "application/octet-stream");
        });
        // Binding before listening gives the port at once; the loop below waits until the server
        // runs, so base() and the first request are usable as soon as the constructor returns.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~TableServer() {
        // Released before stopping, so no handler stays blocked on held_ while the server stops
        // and its thread is joined.
        release();
        server_.stop();
        thread_.join();
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/tabelas"; }

    // Replaces any earlier entry, which is how tests republish under the same name.
    void put(const std::string& name, Reply reply) {
        std::lock_guard lock(mutex_);
        files_[name] = std::move(reply);
    }
    void put(const std::string& name, std::string body) { put(name, Reply{200, std::move(body), {}}); }

    // Requests wait until release().
    void hold() {
        std::lock_guard lock(mutex_);
        hold_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            hold_ = false;
        }
        held_.notify_all();
    }

    // Returns a copy taken under the lock, so the caller can read it while handlers keep running.
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable held_;
    bool hold_ = false;
    std::map<std::string, Reply> files_;
    std::vector<std::string> requests_;
};

// Compresses a whole string into gzip format in one call. windowBits 15 + 16 selects the gzip
// wrapper instead of zlib's. The buffer is deflateBound plus 64 bytes, so a single Z_FINISH call
// fits the whole output, which is then cut to total_out.
std::string gzip(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Returns a placeholder on failure, so an EXPECT_EQ on file content fails with a readable value
// instead of stopping the test.
std::string read_all(const fs::path& p) {
    auto r = support::read_file(p);
    return r.ok() ? *r : std::string("<unreadable>");
}

// Each test gets its own root under the temp folder, named by pid and a counter, so parallel
// processes and successive tests never share files; the server and signer are also fresh per test.
class TableSources : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        root_ = fs::temp_directory_path() /
                ("kx-table-sources-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        // Clears whatever an earlier run with the same pid and counter left behind.
        fs::remove_all(root_);
        fs::create_directories(root_ / "shipped" / "global");
    }
    void TearDown() override { fs::remove_all(root_); }

    // Unless a fetcher is given, the source downloads from this test's server with the 60 s limit
    // and verifies with this test's signer, so anything published() verifies.
    TableSource source(std::unique_ptr<TableFetcher> fetcher = nullptr) {
        TableSource s;
        s.cache_folder = root_ / "tabelas";
        s.shipped_folder = root_ / "shipped";
        s.fetcher = fetcher ? std::move(fetcher) : table_http_agent(server_.base() + "/", kNoAnswer);
        s.public_key = signer_.public_key();
        return s;
    }

    // Publishes a table and its signature on the server.
    void publish(std::uint64_t build, const std::string& json) {
        server_.put("global/" + std::to_string(build) + ".json", json);
        // The signature is served as hex with a trailing newline, as a line in a text file would
        // be.
        server_.put("global/" + std::to_string(build) + ".json.sig", signer_.sign_hex(json) + "\n");
    }

    void cache(std::uint64_t build, const std::string& json) {
        // Writes through write_cache, so the file has the format resolve_table itself writes; the
        // ASSERT makes callers wrap this in ASSERT_NO_FATAL_FAILURE.
        auto w = write_cache(source(), TableRegion::Global, build, signer_.sign_hex(json), json);
        ASSERT_TRUE(w.ok()) << w.error().display();
    }

    void ship(std::uint64_t build, const std::string& json) {
        // Shipped tables are bare JSON files with no signature; the shipped/global folder must
        // already exist.
        std::ofstream(root_ / "shipped" / "global" / (std::to_string(build) + ".json"), std::ios::binary) << json;
    }

    fs::path cache_file(std::uint64_t build) { return root_ / "tabelas" / "global" / (std::to_string(build) + ".cache"); }

    fs::path root_;
    TableServer server_;
    TestSigner signer_;
};

// Flattens an origin into one string: each kind is prefixed to its reason, OtherBuild also shows
// requested->used, and a plain download, which carries no reason, becomes "downloaded".
std::string reason_of(const TableOrigin& o) {
    if (auto c = o.as<TableOrigin::Cache>()) return "cache: " + c->reason;
    if (auto i = o.as<TableOrigin::Installation>()) return "installation: " + i->reason;
    if (auto b = o.as<TableOrigin::OtherBuild>()) {
        return "other " + std::to_string(b->requested) + "->" + std::to_string(b->used) + ": " + b->reason;
    }
    if (auto u = o.as<TableOrigin::DownloadedUncached>()) return "uncached: " + u->reason;
    return "downloaded";
}

}  // namespace

TEST_F(TableSources, DownloadIsVerifiedAndCached) {
    const std::string json = sample_table_json(12345, 2);
    publish(12345, json);
    auto r = resolve_table(source(), TableRegion::Global, 12345);
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(reason_of(r->origin), "downloaded");
    EXPECT_EQ(r->table.file().version, 2u);
    // The cache file is the signature hex, a newline, then the JSON; the request log shows the
    // JSON is fetched before its signature.
    EXPECT_EQ(read_all(cache_file(12345)), signer_.sign_hex(json) + "\n" + json);
    // No temporary file is left beside the cache once the write completes.
    EXPECT_FALSE(fs::exists(root_ / "tabelas" / "global" / "12345.cache.tmp"));
    EXPECT_EQ(server_.requests(), (std::vector<std::string>{"global/12345.json", "global/12345.json.sig"}));

    // The cache verifies on its own afterwards.
    auto cached = load_cached_table(source(), TableRegion::Global, 12345);
    ASSERT_TRUE(cached.has_value());
    EXPECT_EQ(cached->json, json);
}

// The region's cache folder held open by the caller takes the cache, read
// and written relative to it, even when its path was swapped for a link
// since it was opened; nothing lands where the link leads.
TEST_F(TableSources, AnOpenCacheFolderTakesTheCacheWhereverItsPathLeads) {
    fs::create_directories(root_ / "tabelas" / "global");
    fs::create_directories(root_ / "elsewhere");
    auto folder = support::Folder::open(root_ / "tabelas" / "global");
    ASSERT_TRUE(folder.ok());
    // The opened folder is moved and a symlink to elsewhere takes its old path, so any write made
    // by path would land in elsewhere.
    fs::rename(root_ / "tabelas" / "global", root_ / "tabelas" / "moved");
    fs::create_directory_symlink(root_ / "elsewhere", root_ / "tabelas" / "global");
    auto open_source = [&](std::unique_ptr<TableFetcher> fetcher = nullptr) {
        TableSource s = source(std::move(fetcher));
        s.open_cache = TableSource::OpenCache{TableRegion::Global, &*folder};
        return s;
    };

    const std::string json = sample_table_json(12345, 2);
    publish(12345, json);
    auto r = resolve_table(open_source(), TableRegion::Global, 12345);
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(reason_of(r->origin), "downloaded");
    EXPECT_EQ(read_all(root_ / "tabelas" / "moved" / "12345.cache"), signer_.sign_hex(json) + "\n" + json);
    // elsewhere stays empty, so nothing was written by path.
    EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));

    // Read back through the open folder too, without the server.
    auto offline = resolve_table(open_source(std::make_unique<OfflineTableFetcher>()), TableRegion::Global, 12345);
    ASSERT_TRUE(offline.ok());
    EXPECT_EQ(reason_of(offline->origin), "cache: replay sem rede");
}

// Without a table for the build asked, another build's comes from the
// region's cache folder held open: its builds are listed through the open
// folder too, never where its path leads by now.
TEST_F(TableSources, AnOpenCacheFolderIsListedThroughItForAnotherBuild) {
    ASSERT_NO_FATAL_FAILURE(cache(12000, sample_table_json(12000, 1)));
    auto folder = support::Folder::open(root_ / "tabelas" / "global");
    ASSERT_TRUE(folder.ok());
    fs::create_directories(root_ / "elsewhere");
    // A 13000 entry is reachable by the path but not through the open folder, so seeing 12000
    // listed and used proves the listing goes through the folder.
    std::ofstream(root_ / "elsewhere" / "13000.cache") << "";
    fs::rename(root_ / "tabelas" / "global", root_ / "tabelas" / "moved");
    fs::create_directory_symlink(root_ / "elsewhere", root_ / "tabelas" / "global");
    TableSource s = source(std::make_unique<OfflineTableFetcher>());
    s.open_cache = TableSource::OpenCache{TableRegion::Global, &*folder};

    EXPECT_EQ(list_builds(*folder, ".cache"), (std::vector<std::uint64_t>{12000}));
    auto r = resolve_table(s, TableRegion::Global, 12345);
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(reason_of(r->origin), "other 12345->12000: replay sem rede");
}

TEST_F(TableSources, TheCacheFoldersAreTheOwnersAlone) {
    // With a zero umask the folder modes are exactly what the code asks for, so 0700 can't come
    // from the process mask.
    const mode_t old = ::umask(0);
    cache(12345, sample_table_json(12345, 2));
    ::umask(old);  // before any return: the other tests run under the usual mask
    // Checked only after the mask is restored.
    if (HasFatalFailure()) return;
    for (const fs::path& f : {root_ / "tabelas", root_ / "tabelas" / "global"}) {
        struct stat st{};
        ASSERT_EQ(::stat(f.c_str(), &st), 0) << f;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << f;
    }
}

TEST_F(TableSources, NotPublishedFallsBackToTheCache) {
    ASSERT_NO_FATAL_FAILURE(cache(12345, sample_table_json(12345, 1)));
    // Nothing is published, so the server answers 404 and the cached table is used with a
    // not-published reason.
    auto r = resolve_table(source(), TableRegion::Global, 12345);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(reason_of(r->origin), "cache: global/12345.json não publicado");
}

// Version rules for a download against the cache: a lower version is refused, an equal version
// with other bytes is refused, the same bytes are accepted, and a higher version replaces the
// cache. On each refusal the cached file stays byte-for-byte as before.
TEST_F(TableSources, RollbackAndRepublicationAreRefused) {
    const std::string v8 = sample_table_json(12345, 8);
    ASSERT_NO_FATAL_FAILURE(cache(12345, v8));
    const std::string before = read_all(cache_file(12345));

    publish(12345, sample_table_json(12345, 7));
    auto r = resolve_table(source(), TableRegion::Global, 12345);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(reason_of(r->origin),
              "cache: global/12345.json: versão 7 é anterior à 8 já em cache (rollback recusado)");
    EXPECT_EQ(r->table.file().version, 8u);
    EXPECT_EQ(read_all(cache_file(12345)), before);

    publish(12345, sample_table_json(12345, 8, "global", "Outro"));
    r = resolve_table(source(), TableRegion::Global, 12345);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(reason_of(r->origin),
              "cache: global/12345.json: versão 8 já em cache com outro conteúdo (republicar exige versão maior)");
    // The cached v8 lacks an entry for 0x5620, so a null lookup shows the differing v8 was not
    // taken.
    EXPECT_EQ(r->table.lookup(0x5620), nullptr);
    EXPECT_EQ(read_all(cache_file(12345)), before);

    // The same bytes again are accepted and the cache is rewritten (here with
    // a signature line that had white space around it).
    server_.put("global/12345.json", v8);
    // The signature line here has spaces and CRLF around it, and it must still verify.
    server_.put("global/12345.json.sig", "  " + signer_.sign_hex(v8) + " \r\n");
    fs::remove(cache_file(12345));
    ASSERT_NO_FATAL_FAILURE(cache(12345, v8));
    r = resolve_table(source(), TableRegion::Global, 12345);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(reason_of(r->origin), "downloaded");
    // The cache was rewritten with bytes equal to before, and the download was used.
    EXPECT_EQ(read_all(cache_file(12345)), before);

    // A higher version replaces the cache.
    const std::string v9 = sample_table_json(12345, 9);
    publish(12345, v9);
    r = resolve_table(source(), TableRegion::Global, 12345);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(reason_of(r->origin), "downloaded");
    const auto cached = load_cached_table(source(), TableRegion::Global, 12345);
    ASSERT_TRUE(cached.has_value()) << "no cached table after the download";
    EXPECT_EQ(cached->table.file().version, 9u);
}

// Each case breaks the download in one way; resolution then falls back to the shipped v1 with the
// reason given, and never writes a cache file. The cases run in order on one server, each
// overwriting what the case before it served.
TEST_F(TableSources, RefusedDownloadsFallBackWithTheirReason) {
    ship(12345, sample_table_json(12345, 1));
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string reason;
    };
    const std::string good = sample_table_json(12345, 5);
    std::string tampered = good;
    // Turns "hit" into "Hit": the JSON stays parseable but its bytes no longer match the
    // signature.
    tampered[tampered.find("\"hit\"") + 1] = 'H';
    const Case cases[] = {
        {"wrong build", [&] { publish(12345, sample_table_json(12344, 5)); },
         "installation: global/12345.json declara região/build global/12344, esperado global/12345"},
        {"wrong region", [&] { publish(12345, sample_table_json(12345, 5, "kr")); },
         "installation: global/12345.json declara região/build kr/12345, esperado global/12345"},
        {"no signature",
         [&] {
             server_.put("global/12345.json", good);
             // A missing signature gives the same invalid-signature reason as a wrong one.
             server_.put("global/12345.json.sig", Reply{404, "", {}});
         },
         "installation: assinatura inválida para global/12345.json"},
        {"tampered byte",
         [&] {
             server_.put("global/12345.json", tampered);
             server_.put("global/12345.json.sig", signer_.sign_hex(good));
         },
         "installation: assinatura inválida para global/12345.json"},
        {"signed but invalid",
         [&] { publish(12345, R"({"format": 1, "game": "varo2"})"); },
         "installation: global/12345.json: tabela de opcodes ilegível em '.': missing field `region` at line 1 "
         "column 30"},
        {"server error", [&] { server_.put("global/12345.json", Reply{500, "oops", {}}); },
         "installation: " + server_.base() + "/global/12345.json: resposta HTTP 500"},
    };
    for (const auto& c : cases) {
        c.arrange();
        auto r = resolve_table(source(), TableRegion::Global, 12345);
        ASSERT_TRUE(r.ok()) << c.what;
        EXPECT_EQ(reason_of(r->origin), c.reason) << c.what;
        EXPECT_EQ(r->table.file().version, 1u) << c.what;
        EXPECT_FALSE(fs::exists(cache_file(12345))) << c.what;
    }
}

// A cache file whose first line is not hex is never loaded, not even offline where it is the only
// candidate. It is left in place until a verified download overwrites it.
TEST_F(TableSources, CorruptCacheIsIgnoredThenReplaced) {
    fs::create_directories(cache_file(12345).parent_path());
    const std::string json = sample_table_json(12345, 3);
    std::ofstream(cache_file(12345), std::ios::binary) << "not-hex\n" << json;
    EXPECT_FALSE(load_cached_table(source(), TableRegion::Global, 12345).has_value());

    // Without the server the corrupt file is not used and stays where it is.
    auto offline = resolve_table(source(std::make_unique<OfflineTableFetcher>()), TableRegion::Global, 12345);
    EXPECT_FALSE(offline.ok());
    EXPECT_TRUE(fs::exists(cache_file(12345)));

    publish(12345, json);
    auto r = resolve_table(source(), TableRegion::Global, 12345);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(reason_of(r->origin), "downloaded");
    EXPECT_EQ(read_all(cache_file(12345)), signer_.sign_hex(json) + "\n" + json);
}

// A cache entry counts only if its signature is from the configured key and the build the JSON
// declares matches the file's name.
TEST_F(TableSources, CacheOfAnotherTableOrKeyIsIgnored) {
    // A signed table of build 12300 stored under 12345 is not the 12345 table.
    const std::string other = sample_table_json(12300, 1);
    fs::create_directories(cache_file(12345).parent_path());
    std::ofstream(cache_file(12345), std::ios::binary) << signer_.sign_hex(other) << "\n" << other;
    EXPECT_FALSE(load_cached_table(source(), TableRegion::Global, 12345).has_value());

    // A table signed by another key.
    TestSigner stranger;
    const std::string json = sample_table_json(12345, 1);
    std::ofstream(cache_file(12345), std::ios::binary) << stranger.sign_hex(json) << "\n" << json;
    EXPECT_FALSE(load_cached_table(source(), TableRegion::Global, 12345).has_value());
}

// With 12300 and 12400 cached and 12200 shipped around the requested 12345, 12300 wins as the
// highest build below. In the second round nothing lies below, so among 12400, 12500 and the
// unreadable 12600, the highest readable one, 12500, is used.
TEST_F(TableSources, OtherBuildsHighestBelowFirstThenHighestAbove) {
    ASSERT_NO_FATAL_FAILURE(cache(12300, sample_table_json(12300, 1)));
    ASSERT_NO_FATAL_FAILURE(cache(12400, sample_table_json(12400, 1)));
    ship(12200, sample_table_json(12200, 1));
    auto r = resolve_table(source(), TableRegion::Global, 12345);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(reason_of(r->origin), "other 12345->12300: global/12345.json não publicado");
    EXPECT_EQ(r->table.file().build, 12300u);

    fs::remove_all(root_ / "tabelas");
    fs::remove_all(root_ / "shipped" / "global");
    // Recreated because ship() writes with a plain ofstream, which can't create missing folders.
    fs::create_directories(root_ / "shipped" / "global");
    ASSERT_NO_FATAL_FAILURE(cache(12400, sample_table_json(12400, 1)));
    ship(12500, sample_table_json(12500, 1));
    ship(12600, "{ broken");  // listed, but unreadable: skipped
    r = resolve_table(source(), TableRegion::Global, 12345);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(reason_of(r->origin), "other 12345->12500: global/12345.json não publicado");
}

// When the same build is both cached and shipped, the higher version wins, and the cached one wins
// at equal versions; the shipped variant has an entry for 0x5620, which tells the two apart.
TEST_F(TableSources, SameBuildInCacheAndShippedPrefersTheNewerVersion) {
    ASSERT_NO_FATAL_FAILURE(cache(12300, sample_table_json(12300, 4)));
    ship(12300, sample_table_json(12300, 4, "global", "Enviada"));
    auto r = resolve_table(source(), TableRegion::Global, 12345);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->table.lookup(0x5620), nullptr);  // the cached one at equal versions

    ship(12300, sample_table_json(12300, 5, "global", "Enviada"));
    r = resolve_table(source(), TableRegion::Global, 12345);
    ASSERT_TRUE(r.ok());
    ASSERT_NE(r->table.lookup(0x5620), nullptr);  // the shipped one when newer
    EXPECT_EQ(r->table.file().version, 5u);
}

TEST_F(TableSources, NoTableAnywhere) {
    auto r = resolve_table(source(), TableRegion::Global, 12345);
    ASSERT_FALSE(r.ok());
    // With no server entry, no cache and no shipped file, resolution fails with a region-wide
    // error.
    EXPECT_EQ(r.error().display(), "nenhuma tabela válida para global (nem remota nem em cache)");
}

TEST_F(TableSources, ReplayUsesTheCacheWithoutNetwork) {
    ASSERT_NO_FATAL_FAILURE(cache(12345, sample_table_json(12345, 1)));
    auto r = resolve_table(source(std::make_unique<OfflineTableFetcher>()), TableRegion::Global, 12345);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(reason_of(r->origin), "cache: replay sem rede");
    // The offline fetcher never reaches the server: no request is logged.
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(TableSources, UnwritableCacheStillUsesTheDownload) {
    fs::create_directories(root_);
    // A regular file where the cache folder should be makes the cache write fail. The verified
    // download is still returned, marked uncached, with a reason that begins with the cache file's
    // path.
    std::ofstream(root_ / "tabelas") << "a file where the cache folder should be";
    publish(12345, sample_table_json(12345, 1));
    auto r = resolve_table(source(), TableRegion::Global, 12345);
    ASSERT_TRUE(r.ok());
    const auto* u = r->origin.as<TableOrigin::DownloadedUncached>();
    ASSERT_NE(u, nullptr) << reason_of(r->origin);
    EXPECT_EQ(u->reason.rfind("cache em " + (root_ / "tabelas" / "global" / "12345.cache").string() + ": ", 0), 0u)
        << u->reason;
}

// Only names whose stem before .cache parses fully as an unsigned 64-bit decimal are kept. "+13"
// counts, while "+", an empty stem, "1x" and "-5" don't; 18446744073709551615 fits but the number
// one above it overflows. A name with the 0xff byte, a .json suffix or a .cache.tmp suffix is
// skipped, and a missing folder gives an empty list.
TEST_F(TableSources, ListBuildsKeepsOnlyDecimalStems) {
    const fs::path dir = root_ / "list";
    fs::create_directories(dir);
    for (const char* name : {"12.cache", "+13.cache", "14.json", "+.cache", ".cache", "1x.cache", "-5.cache",
                             "18446744073709551615.cache", "18446744073709551616.cache", "15.cache.tmp",
                             "\xff" "16.cache"}) {
        std::ofstream(dir / name) << "";
    }
    auto builds = list_builds(dir, ".cache");
    std::sort(builds.begin(), builds.end());
    EXPECT_EQ(builds, (std::vector<std::uint64_t>{12, 13, 18446744073709551615ull}));
    EXPECT_TRUE(list_builds(root_ / "missing", ".cache").empty());
}

TEST_F(TableSources, PathsComeFromRegionAndBuildOnly) {
    EXPECT_EQ(table_name(TableRegion::Tw, 7), "tw/7.json");
    // The cache path is the cache folder, then the region, then the build with .cache.
    EXPECT_EQ(cache_file_path(source(), TableRegion::Kr, 12345), root_ / "tabelas" / "kr" / "12345.cache");
}

// The cap is on the decoded body. An exact kMaxFetchBytes body passes and one byte more fails; a
// gzip body fails once it expands past the cap, however small it is on the wire. A 404 is
// NotPublished even with an oversized body, and the extra slashes after the base are dropped.
TEST(HttpFetcher, BodyCapHoldsForPlainAndCompressedBodies) {
    TableServer server;
    const std::string big(kMaxFetchBytes + 1, 'a');
    const std::string exact(kMaxFetchBytes, 'b');
    server.put("plain-big", big);
    server.put("exact", exact);
    server.put("gzip-big", Reply{200, gzip(big), "gzip"});
    server.put("gzip-small", Reply{200, gzip("{\"ok\": 1}"), "gzip"});
    server.put("gone", Reply{404, std::string(kMaxFetchBytes + 10, 'x'), {}});
    auto fetcher = table_http_agent(server.base() + "///", kNoAnswer);
    EXPECT_EQ(fetcher->base(), server.base());

    auto r = fetcher->fetch("exact");
    ASSERT_EQ(r.kind, FetchResult::Kind::Body) << r.text;
    EXPECT_EQ(r.text.size(), exact.size());

    r = fetcher->fetch("gzip-small");
    ASSERT_EQ(r.kind, FetchResult::Kind::Body) << r.text;
    EXPECT_EQ(r.text, "{\"ok\": 1}");

    for (const char* name : {"plain-big", "gzip-big"}) {
        r = fetcher->fetch(name);
        ASSERT_EQ(r.kind, FetchResult::Kind::Failed) << name;
        EXPECT_EQ(r.text, server.base() + "/" + name + ": resposta maior que 4194304 bytes");
    }
    EXPECT_EQ(fetcher->fetch("gone").kind, FetchResult::Kind::NotPublished);
    EXPECT_EQ(fetcher->fetch("missing").kind, FetchResult::Kind::NotPublished);
}

TEST(HttpFetcher, TimeoutCoversTheWholeRequest) {
    TableServer server;
    server.put("slow", "x");
    // Holding blocks the handler, so the 200 ms limit runs out while the request waits for an
    // answer.
    server.hold();
    auto fetcher = table_http_agent(server.base(), std::chrono::milliseconds(200));
    auto r = fetcher->fetch("slow");
    // Released before the checks, so a failed ASSERT can't leave the handler blocked.
    server.release();
    ASSERT_EQ(r.kind, FetchResult::Kind::Failed);
    EXPECT_EQ(r.text.rfind(server.base() + "/slow: ", 0), 0u) << r.text;
}

TEST(HttpFetcher, UnreachableServerIsAFailureText) {
    // A port nothing listens on: bind one without listening, then close it.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    const int port = ntohs(addr.sin_port);
    auto fetcher = table_http_agent("http://127.0.0.1:" + std::to_string(port), std::chrono::seconds(5));
    auto r = fetcher->fetch("global/1.json");
    ASSERT_EQ(r.kind, FetchResult::Kind::Failed);
    // The failure text starts with the full URL, base plus name.
    EXPECT_EQ(r.text.rfind("http://127.0.0.1:" + std::to_string(port) + "/global/1.json: ", 0), 0u) << r.text;
}

// The offline fetcher always fails with this fixed text, which the cache tests above see as their
// reason.
TEST(OfflineFetcher, AlwaysFails) {
    OfflineTableFetcher f;
    const auto r = f.fetch("global/1.json");
    EXPECT_EQ(r.kind, FetchResult::Kind::Failed);
    EXPECT_EQ(r.text, "replay sem rede");
}
