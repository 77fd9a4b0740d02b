// A scripted stand-in for the shell's bridge object: records every command and store
// operation and answers from per-test handlers.

export type Handler = (args: unknown) => unknown;

export interface CommandCall {
  cmd: string;
  args: unknown;
  // Whether an argument object was passed at all.
  hasArgs: boolean;
}

export interface StoreOp {
  op: string;
  args: { path?: string; key?: string; value?: unknown; autoSave?: unknown };
}

export class FakeBridge {
  calls: CommandCall[] = [];
  storeOps: StoreOp[] = [];
  handlers = new Map<string, Handler>();
  store: Record<string, unknown> = {};
  failLoad = false;
  failGet = false;
  failSet = false;

  reset(): void {
    this.calls = [];
    this.storeOps = [];
    this.handlers.clear();
    this.store = {};
    this.failLoad = false;
    this.failGet = false;
    this.failSet = false;
  }

  // Answers `cmd` with a value, or with a rejection when the handler throws a string.
  on(cmd: string, handler: Handler | object | null): void {
    this.handlers.set(cmd, typeof handler === 'function' ? (handler as Handler) : () => handler);
  }

  requests(cmd: string): unknown[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => (c.args as { request?: unknown })?.request);
  }

  sets(key?: string): unknown[] {
    return this.storeOps.filter((o) => o.op === 'set' && (key === undefined || o.args.key === key)).map((o) => o.args.value);
  }

  invoke = (cmd: string, ...rest: unknown[]): Promise<unknown> => {
    this.calls.push({ cmd, args: rest[0], hasArgs: rest.length > 0 });
    const handler = this.handlers.get(cmd);
    if (!handler) return Promise.reject(`unknown command ${cmd}`);
    try {
      return Promise.resolve(handler(rest[0]));
    } catch (rejection) {
      return Promise.reject(rejection);
    }
  };

  plugin = (name: string, op: string, args: StoreOp['args']): Promise<unknown> => {
    this.storeOps.push({ op, args: structuredClone(args) });
    if (name !== 'store') return Promise.reject('plugin not allowed');
    if (op === 'load') return this.failLoad ? Promise.reject('store cannot be opened') : Promise.resolve(1);
    if (op === 'get') {
      if (this.failGet) return Promise.reject('store cannot be read');
      const key = String(args.key);
      const exists = Object.hasOwn(this.store, key);
      return Promise.resolve({ exists, value: exists ? structuredClone(this.store[key]) : null });
    }
    if (op === 'set') {
      if (this.failSet) return Promise.reject('store cannot be written');
      this.store[String(args.key)] = structuredClone(args.value);
      return Promise.resolve(null);
    }
    return Promise.reject(`unknown store operation ${op}`);
  };
}

// A promise the test settles by hand.
export function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
