// Arbitrary bytes as the site's whole answer, served by the scripted loopback peer, through Get.
// Every outcome is a success or one of the client's messages; then the same client must fetch a
// good answer. Each input gets a client of its own, so cookies and connections from one input
// never change how the next behaves (a finding replays on its own).

#include "fuzz_check.h"
#include "scripted_peer.h"
#include "site/site_client.h"
#include "site/site_errors.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace {

using namespace std::chrono_literals;

// Short limits: the peer always closes after its answer, so only a client that ignores the close
// could wait this long. A small page limit lets inputs reach it.
constexpr std::int64_t kPageLimit = 4096;
const site::Limits kLimits = [] {
    site::Limits limits;
    limits.connect = 1000ms;
    limits.read = 2000ms;
    limits.page = kPageLimit;
    return limits;
}();

const char* const kFixedMessages[] = {
    "Connection Closed Gracefully.",
    "Max line length exceeded.",
    "Max header size of 300 KiB exceeded.",
    "Not an HTTP answer: its first line does not begin with HTTP/ and a version.",
    "Max page size of 4 KiB exceeded.",
};
const char* const kSocketMessages[] = {
    "Socket Error # 10054\r\nConnection reset by peer.",
    "Socket Error # 10053\r\nSoftware caused connection abort.",
    "Socket Error # 10052\r\nNet dropped connection or reset.",
    "Socket Error # 10060\r\nConnection timed out.",
};

bool IsListedMessage(const std::string& message) {
    for (const char* fixed : kFixedMessages) {
        if (message == fixed) {
            return true;
        }
    }
    for (const char* socket : kSocketMessages) {
        if (message == socket) {
            return true;
        }
    }
    return false;
}

// The message of a failing status is a line of the answer exactly as it came: up to its LF, less
// a CR right before it (a lone CR inside belongs to the line), and up to a NUL, since what() is
// a C string.
bool IsLineOfAnswer(const std::string& message, const std::string& answer) {
    for (std::size_t from = 0, end; (end = answer.find('\n', from)) != std::string::npos;
         from = end + 1) {
        std::string line = answer.substr(from, end - from);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (message == line.substr(0, line.find('\0'))) {
            return true;
        }
    }
    return false;
}

// The message shows the status line's bytes as Latin-1 text, in UTF-8.
void CheckStatusLine(const site::ProtocolError& error, const std::string& answer) {
    const std::string received = QString::fromUtf8(error.what()).toLatin1().toStdString();
    if (!IsLineOfAnswer(received, answer)) {
        fuzz::Fail("status message is no line of the answer", error.what());
    }
}

peer::ScriptedPeer& Peer() {
    static peer::ScriptedPeer server;
    return server;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string answer(reinterpret_cast<const char*>(data), size);
    auto& server = Peer();
    server.Clear();
    const QString address = QStringLiteral("http://127.0.0.1:%1/cat/a.jpg").arg(server.Port());

    site::SiteClient client(kLimits);
    server.PushScript({peer::ReadRequest(), peer::Send(answer), peer::Close()});
    QByteArray buffer;
    try {
        client.Get(address, buffer);
        fuzz::Check(buffer.size() <= static_cast<qsizetype>(size), "body longer than the answer");
        fuzz::Check(buffer.size() <= kPageLimit, "body longer than the limit");
        fuzz::Check(buffer.capacity() == buffer.size(), "room kept beyond the body");
    } catch (const site::ProtocolError& error) {
        fuzz::Check(buffer.isEmpty(), "a failing answer's body reached the buffer");
        CheckStatusLine(error, answer);
    } catch (const site::Error& error) {
        fuzz::Check(IsListedMessage(error.what()), "unlisted message", error.what());
        fuzz::Check(buffer.size() <= kPageLimit, "partial body longer than the limit");
    } catch (const std::exception& error) {
        fuzz::Fail("not a site error", error.what());
    }
    fuzz::Check(server.WaitForClosedConnections(1), "the answer's connection stays open");

    server.PushScript({peer::ReadRequest(), peer::Send(peer::Reply("HTTP/1.1 200 OK", {}, "good")),
                       peer::Close()});
    QByteArray good;
    try {
        client.Get(address, good);
    } catch (const std::exception& error) {
        fuzz::Fail("client unusable after the answer", error.what());
    }
    fuzz::Check(good == "good", "next fetch got another body", good.toStdString());
    return 0;
}
