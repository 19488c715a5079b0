// The boxes of a run of like failures (entries of the archive, files of the manual): the first few
// one by one, then one box with the count and the next names, so that a damaged archive or a full
// disk does not mean a box per file. Every text is kept for the installation log.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Boxes shown one by one; the rest go into the one box of the summary.
inline constexpr size_t FailureBoxesShown = 3;

class FailureBoxes {
public:
    // what: the summary's subject, as "Entries of the archive not written".
    explicit FailureBoxes(std::string what) : what_(std::move(what)) {}
    ~FailureBoxes() { ShowSummary(); }
    FailureBoxes(const FailureBoxes&) = delete;
    FailureBoxes& operator=(const FailureBoxes&) = delete;

    // text: the failure's own box; name: how the summary names it; cause: the system's text, if any.
    void Add(const std::string& text, const std::string& name, const std::string& cause);
    // The summary box when more failed than were shown one by one; once only.
    void ShowSummary();

    const std::vector<std::string>& Texts() const { return texts_; }
    const std::string& FirstCause() const { return cause_; }

private:
    static constexpr size_t NamesInSummary = 10;
    std::string what_;
    std::vector<std::string> texts_;
    std::vector<std::string> names_;
    std::string cause_;
    bool summaryShown_ = false;
};
