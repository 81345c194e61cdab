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
import java.util.function.LongSupplier;
import java.util.zip.CRC32;

/**
 * Cost per name of QZRFile.getValues over a folder of small files, beside two ways of learning the
 * same: the JDK's own calls (lstat through PosixFileAttributes, the numeric attributes, and
 * java.util.zip.CRC32 over the contents), and stat(1) over every name in one process (attributes
 * only, no checksum). Medians of several rounds, from one run. getValues is also timed against its
 * surface floor, the same call bound to the floor library (SurfaceFloor), whose checksum is the
 * library's own compute_crc32: rounds alternate between the two.
 */
public final class QZRFileBench {
    private static final int FILES = 2000;
    private static final int SIZE = 4096;
    private static final int ROUNDS = 15;

    interface Round {
        long run() throws Exception;
    }

    /** One getValues call over the names, through whichever libraries this class's loader binds. */
    static final class Values implements LongSupplier {
        private final QZRFile file = new QZRFile();
        private final Sink target = new Sink();
        private final String[] names;

        Values(String[] names) {
            this.names = names;
        }

        @Override
        public long getAsLong() {
            file.getValues(target, names);
            return target.sum;
        }

        static final class Sink extends QZRFile {
            long sum;

            @Override
            public void fillData(String fileName, String owner, String group, String mode, int modeBits,
                    long size, long atime, long mtime, long ctime, long crc) {
                sum += crc + size + mode.length();
            }
        }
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
            long[] sink = {0};
            LongSupplier values = SurfaceFloor.ours(Values.class, (Object) names);
            LongSupplier surfaceValues = SurfaceFloor.round(Values.class, (Object) names);
            Round provider = () -> {
                sink[0] += values.getAsLong();
                return FILES;
            };
            Round surface = () -> {
                sink[0] += surfaceValues.getAsLong();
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

            double[] paired = surfaceValues == null ? new double[] {median(provider), Double.NaN, Double.NaN}
                    : alternating(provider, surface);
            double ours = paired[0];
            double theirs = median(jdk);
            double tool = median(stat);
            System.out.printf("%d files of %d bytes, median of %d rounds, in microseconds per name%n", FILES, SIZE, ROUNDS);
            System.out.printf("  %-44s %8.2f%n", "QZRFile.getValues (attributes + CRC-32)", ours);
            if (surfaceValues != null) {
                System.out.printf("  %-44s %8.2f%n", "surface floor: the same call, floor library", paired[1]);
                System.out.printf("  %-44s %8.2f  (goal <= 1.15; median of the rounds')%n",
                        "ratio getValues / surface floor", paired[2]);
            }
            System.out.printf("  %-44s %8.2f  (%.2fx getValues)%n", "JDK: PosixFileAttributes + unix:* + CRC32", theirs, theirs / ours);
            System.out.printf("  %-44s %8.2f  (%.2fx getValues)%n", "stat(1), one process for all (no CRC-32)", tool, tool / ours);
            if (sink[0] == 42) System.out.println();
        } finally {
            try (var walk = Files.walk(dir)) {
                walk.sorted(Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
            }
        }
    }

    /**
     * Medians over rounds that run a then b, after two unmeasured ones, in microseconds per name:
     * a's, b's, and that of the rounds' ratios a / b.
     */
    static double[] alternating(Round a, Round b) throws Exception {
        for (int i = 0; i < 2; i++) {
            a.run();
            b.run();
        }
        double[] ta = new double[ROUNDS], tb = new double[ROUNDS], ratio = new double[ROUNDS];
        for (int i = 0; i < ROUNDS; i++) {
            long t0 = System.nanoTime();
            long na = a.run();
            long t1 = System.nanoTime();
            long nb = b.run();
            long t2 = System.nanoTime();
            ta[i] = (t1 - t0) / 1e3 / na;
            tb[i] = (t2 - t1) / 1e3 / nb;
            ratio[i] = ta[i] / tb[i];
        }
        for (double[] v : new double[][] {ta, tb, ratio}) Arrays.sort(v);
        return new double[] {ta[ROUNDS / 2], tb[ROUNDS / 2], ratio[ROUNDS / 2]};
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
