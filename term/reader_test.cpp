// The terminal reader on a pipe, which it reads as it reads a terminal: keys as values and as
// console bytes, waits that end with nothing, the end of the input, a signal in a wait.
#include "term/reader.h"

#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class TermReader : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(::pipe(ends_), 0); }
    void TearDown() override
    {
        close_typing();
        ::close(ends_[0]);
    }

    void type(const std::string& bytes)
    {
        ASSERT_EQ(::write(ends_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Nothing more can come.
    void close_typing()
    {
        if (ends_[1] >= 0)
            ::close(ends_[1]);
        ends_[1] = -1;
    }
    int fd() const { return ends_[0]; }

    int ends_[2] = {-1, -1};
};

TEST_F(TermReader, KeysComeAsValuesOrAsConsoleBytes)
{
    term_reader r(fd());
    type("\033[A");
    EXPECT_EQ(r.key(-1), TERM_KEY_UP);

    type("a\033[21~\r\x7f");
    std::vector<int> bytes;
    for (int i = 0; i < 5; ++i)
        bytes.push_back(r.byte(-1));
    EXPECT_EQ(bytes, (std::vector<int>{'a', 0, TERM_KEY_F10 - TERM_EXTENDED, 13, 8}));

    // The scan code is there at once after its 0.
    type("\033OP");
    EXPECT_EQ(r.byte(-1), 0);
    EXPECT_TRUE(r.ready());
    EXPECT_EQ(r.byte(0), TERM_KEY_F1 - TERM_EXTENDED);
}

TEST_F(TermReader, AWaitWithNothingTypedEndsWithNothing)
{
    term_reader r(fd());
    EXPECT_EQ(r.key(20), TERM_NOTHING_YET);
    EXPECT_EQ(r.byte(0), TERM_NOTHING_YET);
    EXPECT_FALSE(r.wait(20));
    EXPECT_FALSE(r.ended());

    // A key waited for stays there for the next read.
    type("k");
    EXPECT_TRUE(r.wait(-1));
    EXPECT_TRUE(r.ready());
    EXPECT_EQ(r.byte(0), 'k');
}

TEST_F(TermReader, ALoneEscIsTheEscKeyOnceTheDelayIsOver)
{
    term_reader r(fd());
    type("\033");
    EXPECT_EQ(r.key(-1), TERM_KEY_ESC);
    type("\033x");
    EXPECT_EQ(r.key(-1), TERM_EXTENDED + 45);  // Alt+x, typed as one
}

TEST_F(TermReader, TheEndOfTheInputSettlesWhatWasUnderWay)
{
    term_reader r(fd());
    type("q\033");
    close_typing();
    EXPECT_EQ(r.byte(-1), 'q');
    EXPECT_EQ(r.byte(-1), TERM_KEY_ESC);  // at once: no rest can come
    EXPECT_TRUE(r.ended());
    EXPECT_EQ(r.byte(-1), TERM_INPUT_ENDED);
    EXPECT_EQ(r.key(-1), TERM_INPUT_ENDED);
    EXPECT_FALSE(r.wait(-1));
}

TEST_F(TermReader, ASignalCutsAWaitWithoutLimitShort)
{
    struct sigaction on_alarm {};
    on_alarm.sa_handler = [](int) {};
    sigemptyset(&on_alarm.sa_mask);  // no SA_RESTART: the read is interrupted
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGALRM, &on_alarm, &before), 0);
    struct itimerval once {};
    once.it_value.tv_usec = 50000;
    ASSERT_EQ(::setitimer(ITIMER_REAL, &once, nullptr), 0);

    term_reader r(fd());
    EXPECT_EQ(r.byte(-1), TERM_NOTHING_YET);  // the caller sees to the signal
    EXPECT_FALSE(r.ended());
    ::sigaction(SIGALRM, &before, nullptr);
    type("z");
    EXPECT_EQ(r.byte(-1), 'z');
}

TEST_F(TermReader, WhatHasComeIsTakenWithoutWaiting)
{
    term_reader r(fd());
    r.take_waiting();  // nothing there: no wait
    EXPECT_EQ(term_decoder_cursor_shape(r.decoder()), TERM_NO_SHAPE);
    type("\033P1$r2 q\033\\");
    r.take_waiting();
    EXPECT_EQ(term_decoder_cursor_shape(r.decoder()), 2);
    EXPECT_FALSE(r.ready());  // the answer is no key
}

}  // namespace
