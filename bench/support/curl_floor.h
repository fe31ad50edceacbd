#pragma once

// The fetching half of the link benchmarks' floors: libcurl fetching a listing page and then its
// pictures, either one after another over one keep-alive connection, or, as a browser would, over
// several connections to the host at once. Each returns the seconds it took and throws
// std::runtime_error when a fetch fails or is not a 200.

#include <string>
#include <vector>

namespace bench_link {

// `base` is "http://host:port"; targets start with "/".
double CurlOverOneConnection(const std::string& base, const std::string& page,
                             const std::vector<std::string>& pictures);

// The page first, alone; then every picture, at most `connections` at a time, each on a
// connection of its own (libcurl multi, CURLMOPT_MAX_HOST_CONNECTIONS), no pipelining.
double CurlOverConnections(const std::string& base, const std::string& page,
                           const std::vector<std::string>& pictures, int connections);

} // namespace bench_link
