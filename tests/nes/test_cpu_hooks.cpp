// RAM read/write policies and the RTS observer.
#include <gtest/gtest.h>

#include "nes/cyc_mod_hooks.h"
#include "tests/nes/machine_rig.h"

namespace {

int g_read_calls, g_write_calls, g_rts_calls;
u16 g_rts_pc;
std::vector<u16> g_read_offsets;

u8 read_policy(u16, u16 offset, u8 value) {
    ++g_read_calls;
    g_read_offsets.push_back(offset);
    return static_cast<u8>(value + 1);
}
bool write_policy(u16, u16 offset, u8) {
    ++g_write_calls;
    return offset == 0x0010;
}

void fresh(std::initializer_list<u8> code) {
    rig::reset_all();
    rig::load(0x8000, code);
    rig::power();
    g_read_calls = g_write_calls = g_rts_calls = 0;
    g_read_offsets.clear();
    cyc_cpu_ram_read_policy = nullptr;
    cyc_cpu_ram_write_policy = nullptr;
    cyc_cpu_rts_observer = nullptr;
}

TEST(CpuHooks, ReadPolicyOnlyOnDataReadsOfRam) {
    struct Case {
        const char *name;
        std::initializer_list<u8> code;
        bool both;
        int calls;
    };
    const Case cases[] = {
        {"zp read", {0xA5, 0x10}, false, 1},
        {"abs read of RAM", {0xAD, 0x10, 0x00}, false, 1},
        {"abs read of ROM", {0xAD, 0x00, 0x90}, false, 0},
        {"abs read of $2002", {0xAD, 0x02, 0x20}, false, 0},
        {"(zp),Y: pointer reads skip the policy", {0xB1, 0x10}, false, 1},
        {"rmw without write policy", {0xE6, 0x10}, false, 0},
        {"rmw with both policies", {0xE6, 0x10}, true, 1},
        {"NOP zp passes the byte", {0x04, 0x10}, false, 1},
        {"PLA stack read", {0x68}, false, 0},
        {"immediate", {0xA9, 0x10}, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fresh(c.code);
        hw.ram[0x10] = 0x00;
        hw.ram[0x11] = 0x03;
        if (c.both)
            ASSERT_TRUE(cyc_mod_set_ram_view(read_policy, write_policy));
        else
            cyc_mod_set_ram_read_hook(read_policy);
        cpu_interp_step();
        EXPECT_EQ(g_read_calls, c.calls);
    }
}

TEST(CpuHooks, ReadPolicyResultIsUsed) {
    fresh({0xA5, 0x10});
    hw.ram[0x10] = 0x41;
    cyc_mod_set_ram_read_hook(read_policy);
    cpu_interp_step();
    EXPECT_EQ(cpu.a, 0x42);
    EXPECT_EQ(g_read_offsets, std::vector<u16>{0x10});
}

TEST(CpuHooks, WritePolicyClaimsStore) {
    fresh({0x85, 0x10, 0x85, 0x11});
    ASSERT_TRUE(cyc_mod_set_ram_view(read_policy, write_policy));
    hw.ram[0x10] = 0x00;
    hw.ram[0x11] = 0x00;
    cpu.a = 0x7E;
    EXPECT_EQ(rig::step_trace(), "R8000 R8001 W0010:7E");
    EXPECT_EQ(hw.ram[0x10], 0x00);  // the policy dealt with it
    EXPECT_EQ(hw.data_bus, 0x7E);
    cpu_interp_step();
    EXPECT_EQ(hw.ram[0x11], 0x7E);  // declined: ordinary store
    EXPECT_EQ(g_write_calls, 2);
}

TEST(CpuHooks, WritePolicySeesBothRmwWrites) {
    fresh({0xE6, 0x20});
    ASSERT_TRUE(cyc_mod_set_ram_view(read_policy, write_policy));
    cpu_interp_step();
    EXPECT_EQ(g_write_calls, 2);
}

TEST(CpuHooks, StackWritesSkipWritePolicy) {
    fresh({0x48, 0x20, 0x00, 0x90});
    ASSERT_TRUE(cyc_mod_set_ram_view(read_policy, write_policy));
    cpu_interp_step();
    cpu_interp_step();
    EXPECT_EQ(g_write_calls, 0);
}

TEST(CpuHooks, SetRamViewRefusesHalfPair) {
    EXPECT_FALSE(cyc_mod_set_ram_view(read_policy, nullptr));
    EXPECT_FALSE(cyc_mod_set_ram_view(nullptr, write_policy));
    EXPECT_TRUE(cyc_mod_set_ram_view(nullptr, nullptr));
}

TEST(CpuHooks, RtsObserverOnceAfterPcSet) {
    fresh({0x60});
    cpu.s = 0xFB;
    hw.ram[0x1FC] = 0x33;
    hw.ram[0x1FD] = 0x92;
    cyc_mod_set_return_hook([] {
        ++g_rts_calls;
        g_rts_pc = cpu.pc;
    });
    EXPECT_EQ(cyc_cpu_rts_observer, cyc_mod_return_observer);
    cpu_interp_step();
    EXPECT_EQ(g_rts_calls, 1);
    EXPECT_EQ(g_rts_pc, 0x9234);
    cpu_interp_step();  // a NOP at $9234: no call
    EXPECT_EQ(g_rts_calls, 1);
    cyc_mod_set_return_hook(nullptr);
    EXPECT_EQ(cyc_cpu_rts_observer, nullptr);
}

}  // namespace
