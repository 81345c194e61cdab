package com.halvex.zelmox.ep.snapshot;

import com.halvex.zelmox.ep.providers.QZRMemory;
import java.io.PrintStream;

/** Memory, swap and paging. */
public final class MemorySection implements Section {
    @Override
    public String title() {
        return "Memory";
    }

    @Override
    public void print(PrintStream out, Options options) {
        QZRMemory m = new QZRMemory();
        m.initialize();
        m.refresh();
        long total = m.getTotalVirtualStorage();
        long used = m.getUsedVirtualStorage();
        long avail = m.getAvailVirtualStorage();
        long swapTotal = m.getTotalSwapSpace();
        long swapUsed = m.getUsedSwapSpace();
        long swapFree = m.getAvailSwapSpace();
        String row = "  %-22s %12s  %s";
        out.println(String.format(row, "virtual storage total", Format.bytes(total), "(memory plus swap)").stripTrailing());
        out.println(String.format(row, "  used", Format.bytes(used), Format.percent(used, total) + " (less buffers and cache)").stripTrailing());
        out.println(String.format(row, "  available", Format.bytes(avail), Format.percent(avail, total)).stripTrailing());
        out.println(String.format(row, "physical memory", Format.bytes(total < 0 || swapTotal < 0 ? -1 : total - swapTotal), "").stripTrailing());
        out.println(String.format(row, "swap total", Format.bytes(swapTotal), swapTotal == 0 ? "(no swap configured)" : "").stripTrailing());
        out.println(String.format(row, "  used", Format.bytes(swapUsed), Format.percent(swapUsed, swapTotal)).stripTrailing());
        out.println(String.format(row, "  free", Format.bytes(swapFree), Format.percent(swapFree, swapTotal)).stripTrailing());
        out.println(String.format(row, "pages in since boot", Format.count(m.getPageIns()), "").stripTrailing());
        out.println(String.format(row, "pages out since boot", Format.count(m.getPageOuts()), "").stripTrailing());
    }
}
