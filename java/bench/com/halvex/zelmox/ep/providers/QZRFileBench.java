package com.halvex.zelmox.ep.providers;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.List;
import java.util.Map;
import java.util.Random;
import java.util.zip.CRC32;

/**
 * Cost per name of QZRFile.getValues over a folder of small files, beside two ways of learning the
 * same: the JDK's own calls (lstat through PosixFileAttributes, the numeric attributes, and
 * java.util.zip.CRC32 over the contents), and stat(1) over every name in one process (attributes
 * only, no checksum). Medians of several rounds, from one run.
 */
public final class QZRFileBench {
    private static final int FILES = 2000;
    private static final int SIZE = 4096;
    private static final int ROUNDS = 15;

    interface Round {
        long run() throws Exception;
    }

    public static void main(String[] args) throws Exception {
        Path dir = Files.createTempDirectory("qzr-file-bench");
        try {
            String[] names = new String[FILES];
            byte[] data = new byte[SIZE];
            Random random = new Random(1);
            for (int i = 0; i < FILES; i++) {
                random.nextBytes(data);
                names[i] = Files.write(dir.resolve("f" + i), data).toString();
            }
            QZRFile file = new QZRFile();
            long[] sink = {0};
            QZRFile target = new QZRFile() {
                @Override
                public void fillData(String fileName, String owner, String group, String mode, int modeBits,
                        long size, long atime, long mtime, long ctime, long crc) {
                    sink[0] += crc + size + mode.length();
                }
            };

            Round provider = () -> {
                file.getValues(target, names);
                return FILES;
            };
            Round jdk = () -> {
                CRC32 crc = new CRC32();
                for (String n : names) {
                    Path p = Path.of(n);
                    PosixFileAttributes a = Files.readAttributes(p, PosixFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
                    Map<String, Object> unix = Files.readAttributes(p, "unix:mode,ctime", LinkOption.NOFOLLOW_LINKS);
                    crc.reset();
                    crc.update(Files.readAllBytes(p));
                    sink[0] += crc.getValue() + a.size() + a.owner().getName().length()
                            + a.group().getName().length() + PosixFilePermissions.toString(a.permissions()).length()
                            + (Integer) unix.get("mode") + a.lastAccessTime().toMillis()
                            + a.lastModifiedTime().toMillis();
                }
                return FILES;
            };
            Round stat = () -> {
                List<String> cmd = new ArrayList<>(List.of("stat", "-c", "%U %G %A %f %s %X %Y %Z", "--"));
                cmd.addAll(Arrays.asList(names));
                Process p = new ProcessBuilder(cmd).redirectErrorStream(true).start();
                sink[0] += p.getInputStream().readAllBytes().length;
                if (p.waitFor() != 0) throw new IOException("stat failed");
                return FILES;
            };

            double ours = median(provider);
            double theirs = median(jdk);
            double tool = median(stat);
            System.out.printf("%d files of %d bytes, median of %d rounds, in microseconds per name%n", FILES, SIZE, ROUNDS);
            System.out.printf("  %-44s %8.2f%n", "QZRFile.getValues (attributes + CRC-32)", ours);
            System.out.printf("  %-44s %8.2f  (%.2fx getValues)%n", "JDK: PosixFileAttributes + unix:* + CRC32", theirs, theirs / ours);
            System.out.printf("  %-44s %8.2f  (%.2fx getValues)%n", "stat(1), one process for all (no CRC-32)", tool, tool / ours);
            if (sink[0] == 42) System.out.println();
        } finally {
            try (var walk = Files.walk(dir)) {
                walk.sorted(Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
            }
        }
    }

    /** Median over the rounds, after two unmeasured ones, in microseconds per name. */
    static double median(Round r) throws Exception {
        for (int i = 0; i < 2; i++) r.run();
        double[] t = new double[ROUNDS];
        for (int i = 0; i < ROUNDS; i++) {
            long start = System.nanoTime();
            long n = r.run();
            t[i] = (System.nanoTime() - start) / 1e3 / n;
        }
        Arrays.sort(t);
        return t[ROUNDS / 2];
    }
}
