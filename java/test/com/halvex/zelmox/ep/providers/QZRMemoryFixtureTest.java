package com.halvex.zelmox.ep.providers;

import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.api.Test;

/**
 * The unchanged library in a private mount namespace whose /proc/meminfo and /proc/vmstat are
 * fixture files bound over the real ones (see wrappers/QZRMemoryFixtureTest.sh).
 */
class QZRMemoryFixtureTest {
    private final QZRMemory memory = new QZRMemory();

    @Test
    void answersFromTheBoundFiles() {
        long total = 8000000L << 10, free = 2000000L << 10, buffers = 100000L << 10, cached = 3000000L << 10;
        long swapTotal = 4000000L << 10, swapFree = 3500000L << 10;
        assertEquals(total + swapTotal, memory.getTotalVirtualStorage());
        assertEquals(total - free - buffers - cached + swapTotal - swapFree, memory.getUsedVirtualStorage());
        assertEquals(swapFree + free + buffers + cached, memory.getAvailVirtualStorage());
        assertEquals(swapTotal, memory.getTotalSwapSpace());
        assertEquals(swapTotal - swapFree, memory.getUsedSwapSpace());
        assertEquals(swapFree, memory.getAvailSwapSpace());
        assertEquals(123456, memory.getPageIns());
        assertEquals(654321, memory.getPageOuts());
    }
}
