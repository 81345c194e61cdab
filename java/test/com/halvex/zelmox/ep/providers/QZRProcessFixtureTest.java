package com.halvex.zelmox.ep.providers;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.TreeMap;
import org.junit.jupiter.api.Test;

/**
 * The unchanged library in a private mount namespace, walking fixture trees bound over the real
 * /proc (see wrappers/QZRProcessFixtureTest.sh): what reaches Java from odd processes, and a
 * table of 100,000 entries under -Xcheck:jni.
 */
class QZRProcessFixtureTest {
    private static final Path FIXTURES = Path.of(System.getenv("QZR_PROC_FIXTURES"));

    private final QZRProcess provider = new QZRProcess();

    static void run(String... command) throws IOException, InterruptedException {
        Process p = new ProcessBuilder(command).redirectErrorStream(true).start();
        String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        assertEquals(0, p.waitFor(), String.join(" ", command) + ": " + out);
    }

    /** One walk with the tree's proc folder bound over /proc. */
    TreeMap<Integer, ProcData> walkOver(Path proc) throws Exception {
        run("mount", "--bind", proc.toString(), "/proc");
        try {
            provider.getProcesses();
        } finally {
            run("umount", "/proc");
        }
        return provider.getProcessMap();
    }

    static String describe(ProcData p) {
        return String.join("|", p.getName(), p.getBasename(), p.getArguments(), p.getTerminal(), p.getStatus(),
                p.getPid() + " " + p.getTty() + " " + p.getPpid() + " " + p.getUid() + " " + p.getEuid() + " "
                        + p.getGid() + " " + p.getEgid() + " " + p.getMemUsed() + " " + p.getPercentProcessorTime());
    }

    @Test
    void oddProcessesReachJavaIntact() throws Exception {
        TreeMap<Integer, ProcData> map = walkOver(FIXTURES.resolve("walk/proc"));
        assertEquals(List.of(1, 2, 315, 400, 401, 600), List.copyOf(map.keySet()));
        String odd = "./odd --flag \ufffd\ufffd caf\u00e9 \ud83d\ude00";
        assertEquals("/sbin/init splash|init|/sbin/init splash|/dev/null|Waiting|1 1 0 0 0 0 0 168940 102400.0",
                describe(map.get(1)));
        assertEquals("kthreadd|kthreadd|||Waiting|2 2 0 0 0 0 0 0 1536.0", describe(map.get(2)));
        assertEquals("defunct|defunct|||Zombie|315 315 1 1000 1000 1000 1000 0 25600.0", describe(map.get(315)));
        assertEquals("./a b) (c|a b) (c|./a b) (c|/dev/pts/3|Running|400 400 1 1000 1000 100 100 9000 5120.0",
                describe(map.get(400)));
        assertEquals(odd + "|odd|" + odd + "|/tmp/out \ufffd.log|Stopped|401 401 1 1001 0 2002 5 2000 0.0",
                describe(map.get(401)));
        assertEquals("leaving|leaving|leaving||Waiting|600 600 1 1000 1000 1000 1000 4000 -1.0", describe(map.get(600)));
    }

    @Test
    void tableOf100000Entries() throws Exception {
        Path proc = Files.createDirectories(FIXTURES.resolve("large/proc"));
        Path shared = Files.createDirectories(proc.resolve("shared/fd"));
        Files.writeString(proc.resolve("stat"), "cpu  100 20 30 850 0 0 0\n");
        Files.writeString(proc.resolve("uptime"), "512.00 1000.00\n");
        Files.writeString(proc.resolve("shared/status"),
                "Name:\tmany\nState:\tS (sleeping)\nPPid:\t1\nUid:\t7\t8\t7\t7\nGid:\t9\t10\t9\t9\nVmSize:\t  1234 kB\n");
        Files.writeString(proc.resolve("shared/cmdline"), "many\0--copy\0");
        Files.writeString(proc.resolve("shared/stat"), "9 (many) S 1 9 9 0 -1 0 0 0 0 0 150 50 0 0 20 0 1 0\n");
        Files.createSymbolicLink(shared.resolve("2"), Path.of("/dev/null"));
        // Every entry is a link to the one shared process folder.
        for (int pid = 1; pid <= 100_000; pid++) Files.createSymbolicLink(proc.resolve(Integer.toString(pid)), Path.of("shared"));
        TreeMap<Integer, ProcData> map = walkOver(proc);
        assertEquals(100_000, map.size());
        assertEquals(1, map.firstKey());
        assertEquals(100_000, map.lastKey());
        for (int pid : new int[] {1, 65_537, 100_000}) {
            assertEquals("many --copy|many|many --copy|/dev/null|Waiting|" + pid + " " + pid + " 1 7 8 9 10 1234 102400.0",
                    describe(map.get(pid)));
        }
    }
}
