/*
 * Measures how long plain libcurl takes to fetch a page and then its pictures, as wall seconds.
 * One function fetches everything in turn on a single easy handle; the other finishes the page
 * first and then spreads the pictures over several handles driven by one multi handle. Both count
 * and drop the bodies through the same callback and throw when a transfer fails or its status is
 * not 200, so a returned time stands for a complete set of fetches.
 */
#include "curl_floor.h"

#include <chrono>
#include <curl/curl.h>
#include <memory>
#include <stdexcept>

namespace bench_link {

namespace {

struct EasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiCleanup {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyCleanup>;
using Multi = std::unique_ptr<CURLM, MultiCleanup>;

std::size_t Count(char*, std::size_t size, std::size_t count, void* sink) {
    *static_cast<std::size_t*>(sink) += size * count;
    // Returning less than was handed over would make libcurl abort the transfer with a write
    // error.
    return size * count;
}

// The handle keeps the address of `received`, so the caller's counter must outlive it.
Easy MakeEasy(std::size_t& received) {
    Easy easy(curl_easy_init());
    if (!easy) {
        throw std::runtime_error("no curl handle");
    }
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, Count);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &received);
    curl_easy_setopt(easy.get(), CURLOPT_PROXY, "");
    return easy;
}

void CheckOk(CURL* easy, CURLcode result) {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    // libcurl reports CURLE_OK for a 404 too, so the status is checked as well; it stays 0 when no
    // response came.
    if (result != CURLE_OK || status != 200) {
        throw std::runtime_error("curl fetch failed: " + std::string(curl_easy_strerror(result)) +
                                 ", status " + std::to_string(status));
    }
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

double CurlOverOneConnection(const std::string& base, const std::string& page,
                             const std::vector<std::string>& pictures) {
    const auto start = std::chrono::steady_clock::now();
    std::size_t received = 0;
    // Reusing one easy handle lets libcurl keep its connection open from one fetch to the next.
    const Easy easy = MakeEasy(received);
    const auto fetch = [&](const std::string& target) {
        // libcurl copies the address, so the temporary string may end with this statement.
        curl_easy_setopt(easy.get(), CURLOPT_URL, (base + target).c_str());
        CheckOk(easy.get(), curl_easy_perform(easy.get()));
    };
    fetch(page);
    for (const std::string& picture : pictures) {
        fetch(picture);
    }
    return SecondsSince(start);
}

double CurlOverConnections(const std::string& base, const std::string& page,
                           const std::vector<std::string>& pictures, int connections) {
    const auto start = std::chrono::steady_clock::now();
    const Multi multi(curl_multi_init());
    if (!multi) {
        throw std::runtime_error("no curl multi handle");
    }
    curl_multi_setopt(multi.get(), CURLMOPT_MAX_HOST_CONNECTIONS, long(connections));
    curl_multi_setopt(multi.get(), CURLMOPT_MAX_TOTAL_CONNECTIONS, long(connections));
    // Turns multiplexing off, so transfers running at the same time each need a connection of
    // their own.
    curl_multi_setopt(multi.get(), CURLMOPT_PIPELINING, long(CURLPIPE_NOTHING));

    std::size_t received = 0;
    // Declared after `multi` and `received`, so the handles are destroyed before both, also when a
    // check throws. `connections` must be at least 1, as the page uses handles[0].
    std::vector<Easy> handles;
    for (int i = 0; i < connections; ++i) {
        handles.push_back(MakeEasy(received));
    }
    std::vector<std::string> addresses;
    addresses.reserve(pictures.size());
    for (const std::string& picture : pictures) {
        addresses.push_back(base + picture);
    }

    // Runs the transfers under way until none is left, giving every handle that finishes the
    // next address in `queue` from `next` on.
    const auto drive = [&](const std::vector<std::string>& queue, std::size_t next) {
        int running = 0;
        do {
            if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
                throw std::runtime_error("curl multi failed");
            }
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
                if (message->msg != CURLMSG_DONE) {
                    continue;
                }
                CURL* easy = message->easy_handle;
                // The result is read before the handle is removed, because removing it makes
                // `message` invalid.
                CheckOk(easy, message->data.result);
                curl_multi_remove_handle(multi.get(), easy);
                if (next < queue.size()) {
                    curl_easy_setopt(easy, CURLOPT_URL, queue[next++].c_str());
                    curl_multi_add_handle(multi.get(), easy);
                    // curl_multi_perform counted before this handle was added. If the last
                    // transfer has just ended, `running` is 0, and without the increment the loop
                    // would stop with the new one unfetched.
                    ++running;
                }
            }
            if (running > 0) {
                // Sleeps until a socket is ready or at most a second, instead of spinning on
                // curl_multi_perform.
                curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
            }
        } while (running > 0);
    };

    const std::vector<std::string> pageOnly{base + page};
    curl_easy_setopt(handles[0].get(), CURLOPT_URL, pageOnly[0].c_str());
    curl_multi_add_handle(multi.get(), handles[0].get());
    // Starting at 1, past the only entry, means nothing is refilled: this returns once the page is
    // in, with handles[0] free again.
    drive(pageOnly, 1);

    std::size_t next = 0;
    // Gives each handle a first picture; with 3 handles and 5 pictures, `next` ends at 3 and drive
    // hands out the last two as handles finish. With fewer pictures than handles, the rest stay
    // idle.
    for (const Easy& easy : handles) {
        if (next == addresses.size()) {
            break;
        }
        curl_easy_setopt(easy.get(), CURLOPT_URL, addresses[next++].c_str());
        curl_multi_add_handle(multi.get(), easy.get());
    }
    drive(addresses, next);
    return SecondsSince(start);
}

} // namespace bench_link
