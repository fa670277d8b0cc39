// What the page benchmarks share with the native ones (bench/processes.cpp): one percentile rule
// (the nearest rank), the median by it, the machine's load printed beside each round, and the
// rounds' ratios summed up as their median with their range, so one round disturbed by other work
// moves a figure no more than any other.
import { loadavg } from "node:os";

// The value below which a share `p` (in per cent) of the values lie, by the nearest rank.
export const percentile = (values: number[], p: number) => {
  const sorted = [...values].sort((a, b) => a - b);
  const rank = Math.ceil((p / 100) * sorted.length);
  return sorted[Math.min(Math.max(rank, 1), sorted.length) - 1]!;
};
export const median = (values: number[]) => percentile(values, 50);

// The one-minute load average.
export const machineLoad = () => loadavg()[0]!;

// "median 0.52 (0.48–0.60 over 5 rounds)"
export const ratioSummary = (ratios: number[]) =>
  `median ${median(ratios).toFixed(2)} (${Math.min(...ratios).toFixed(2)}–${Math.max(...ratios).toFixed(2)} over ${ratios.length} rounds)`;

// One line a round: both figures, their ratio and the load when the round started.
export function printRatioRounds(what: string, ours: number[], theirs: number[], loads: number[]): number[] {
  const ratios = ours.map((v, i) => v / theirs[i]!);
  ratios.forEach((r, i) =>
    console.log(`  ${what} round ${i + 1}: ${ours[i]!.toFixed(1)} ms / ${theirs[i]!.toFixed(1)} ms, ratio ${r.toFixed(2)}, load ${loads[i]!.toFixed(1)}`),
  );
  return ratios;
}
