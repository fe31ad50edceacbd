/*
 * Builds a catalogue in memory and hands it out in two forms. The constructor makes the products,
 * picture bytes and pages once; Answers then maps them to HTTP answers by target, and WriteFiles
 * lays one page and its pictures out on disk. Pictures and their targets share one index, the
 * product number, so both vectors must keep the same order.
 */
#include "link_site.h"

#include "listing_page.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace bench_link {

namespace {

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    // Flushing here brings out errors of buffered writes, which the destructor would swallow; a
    // failed open also ends here.
    if (!file.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

} // namespace

LinkSite::LinkSite(int products, const std::vector<int>& pageRows, std::size_t pictureBytes) {
    // The fixed seed gives the same bytes on every run for the same picture size.
    std::mt19937 random(7);
    std::vector<listing_page::Product> listed;
    for (int i = 0; i < products; ++i) {
        const QString code = QString::number(100000 + i);
        const bool gif = i % 4 == 3;
        listed.push_back({code, u"images/p"_s + code, gif ? u"gif"_s : u"jpg"_s,
                          u"Товар номер "_s + code, QString::number(100 + i % 900)});
        pictureTargets_.push_back("/cat/images/p" + code.toStdString() + (gif ? ".gif" : ".jpg"));
        std::string picture(pictureBytes, '\0');
        for (char& byte : picture) {
            byte = static_cast<char>(random());
        }
        pictures_.push_back(std::move(picture));
    }
    for (const int rows : pageRows) {
        // A row count above the product count would read past the end of the list.
        const std::vector<listing_page::Product> page(listed.begin(), listed.begin() + rows);
        pages_[rows] = listing_page::Ansi(listing_page::Page(page)).toStdString();
    }
}

std::string LinkSite::ListingTarget(int rows) {
    return "/cat/index.php?cPath=" + std::to_string(rows);
}

std::map<std::string, Answer> LinkSite::Answers() const {
    std::map<std::string, Answer> answers;
    for (const auto& [rows, page] : pages_) {
        answers[ListingTarget(rows)] = OkAnswer("text/html; charset=windows-1251", page);
    }
    for (std::size_t i = 0; i < pictures_.size(); ++i) {
        // Product 3 has the target /cat/images/p100003.gif and so goes out as image/gif.
        const bool gif = pictureTargets_[i].ends_with(".gif");
        answers[pictureTargets_[i]] = OkAnswer(gif ? "image/gif" : "image/jpeg", pictures_[i]);
    }
    return answers;
}

void LinkSite::WriteFiles(const std::string& dir, int rows) const {
    const std::filesystem::path root = std::filesystem::path(dir) / "cat";
    std::filesystem::create_directories(root / "images");
    // Page throws std::out_of_range unless the constructor was given this row count.
    WriteFile(root / "index.php", Page(rows));
    for (int i = 0; i < rows; ++i) {
        // "/cat/images/p100000.jpg" lies under DIR as "cat/images/p100000.jpg".
        WriteFile(std::filesystem::path(dir) / pictureTargets_[std::size_t(i)].substr(1),
                  pictures_[std::size_t(i)]);
    }
}

} // namespace bench_link
