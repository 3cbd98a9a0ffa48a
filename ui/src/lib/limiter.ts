// At most a few requests of one kind in flight; those given up before their turn are never sent.
export class Skipped extends Error {}

export function limiter(max: number) {
  let running = 0;
  const waiting: { start: () => void; skip: () => void; gone: () => boolean }[] = [];

  const next = () => {
    while (running < max && waiting.length) {
      const job = waiting.shift()!;
      if (job.gone()) job.skip();
      else job.start();
    }
  };

  /** Runs `task` when a place is free, unless `gone` says by then that nobody wants it. */
  return function run<T>(task: () => Promise<T>, gone: () => boolean = () => false): Promise<T> {
    return new Promise<T>((resolve, reject) => {
      waiting.push({
        gone,
        skip: () => reject(new Skipped()),
        start: () => {
          running++;
          task()
            .then(resolve, reject)
            .finally(() => {
              running--;
              next();
            });
        },
      });
      next();
    });
  };
}
