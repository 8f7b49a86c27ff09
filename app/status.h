// status.h - korvel's exit status, decided in one place: from every texture
// map asked for, whether it was written, and the findings of the audits.
//
//   0  every map asked for was written (with -n: every mesh read)
//   1  some map was not
//   3  all were, and a finding named by --fail-on is present
#pragma once

namespace korvel {

class RunStatus {
public:
    // One more map asked for.
    void ask() { ++asked_; }
    // What became of it.
    void done(bool written, unsigned findings) {
        if (written) ++written_;
        findings_ |= findings;
    }
    long asked() const { return asked_; }
    long written() const { return written_; }
    bool all_written() const { return written_ == asked_; }
    int exit_status(unsigned fail_on) const {
        if (!all_written()) return 1;
        return (findings_ & fail_on) ? 3 : 0;
    }

private:
    long asked_ = 0, written_ = 0;
    unsigned findings_ = 0;
};

// The maps made in the program's window (menu, drop, argument).
inline RunStatus window_status;

}  // namespace korvel
