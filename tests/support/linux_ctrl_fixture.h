/* Base for tests that play the firmware's side of the control link to the
 * Linux side with raw RPMsg calls (endpoint 14 on this core): a fresh data
 * directory for Linux, removed after the test, and the message helpers. */
#ifndef LINUX_CTRL_FIXTURE_H
#define LINUX_CTRL_FIXTURE_H

#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "linux_side.h"
#include "rpmessage.h"
#include "sim_test.h"

namespace ctrl_link {

inline std::vector<uint8_t> le32(uint32_t v)
{
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

inline uint32_t get32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

/* A non-volatile data request (type 401): command, record id, offset, size, data. */
inline std::vector<uint8_t> nvmRequest(uint8_t cmd, uint16_t id, uint32_t offset, uint32_t size,
                                       const std::vector<uint8_t>& data = {})
{
    std::vector<uint8_t> b = le32(401);
    b.push_back(cmd);
    b.push_back(uint8_t(id));
    b.push_back(uint8_t(id >> 8));
    for (uint32_t v : {offset, size})
        for (uint8_t x : le32(v))
            b.push_back(x);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

} // namespace ctrl_link

class LinuxCtrlTest : public SimTest {
protected:
    std::string      dir;
    RPMessage_Object ctrl{};

    /* Settings of the Linux side beyond its data directory. */
    virtual void configure(LINUX_Config&) {}

    void SetUp() override
    {
        SimTest::SetUp();
        char tmpl[] = "/tmp/linux_ctrl_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        LINUX_Config cfg;
        cfg.dataDir = dir;
        configure(cfg);
        LINUX_start(cfg);
        RPMessage_CreateParams p;
        RPMessage_CreateParams_init(&p);
        p.localEndPt = 14;
        ASSERT_EQ(RPMessage_construct(&ctrl, &p), SystemP_SUCCESS);
    }
    void TearDown() override
    {
        SimTest::TearDown();
        std::filesystem::remove_all(dir);
    }
    /* The next message Linux sends on the control link. */
    std::vector<uint8_t> receive()
    {
        std::vector<uint8_t> buf(260);
        uint16_t len = 260, core, ep;
        EXPECT_EQ(RPMessage_recv(&ctrl, buf.data(), &len, &core, &ep, SystemP_WAIT_FOREVER), SystemP_SUCCESS);
        EXPECT_EQ(ep, LINUX_CTRL_ENDPT);
        buf.resize(len);
        return buf;
    }
    /* A request to Linux and its answer. */
    std::vector<uint8_t> request(const std::vector<uint8_t>& msg)
    {
        std::vector<uint8_t> m = msg;
        EXPECT_EQ(RPMessage_send(m.data(), uint16_t(m.size()), 5, LINUX_CTRL_ENDPT, 14, SystemP_WAIT_FOREVER),
                  SystemP_SUCCESS);
        return receive();
    }
};

#endif
