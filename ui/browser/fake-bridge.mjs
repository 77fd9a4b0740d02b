// The stand-in for the shell's bridge, installed in the page before its script runs.
// `seed` holds the store's first contents and the answers to commands:
// answers[cmd] = { value } or { reject } (or a list of them, used in turn).
export function installFakeBridge(seed) {
  const store = JSON.parse(JSON.stringify(seed.store ?? {}));
  const answers = seed.answers ?? {};
  const fake = { calls: [], storeOps: [], store, violations: [] };
  window.__fake = fake;
  document.addEventListener('securitypolicyviolation', (event) => {
    fake.violations.push(`${event.violatedDirective} ${event.blockedURI}`);
  });
  const copy = (value) => (value === undefined ? undefined : JSON.parse(JSON.stringify(value)));
  const later = (settle) => new Promise((resolve, reject) => setTimeout(() => settle(resolve, reject), seed.delayMs ?? 5));
  const bridge = {
    invoke(cmd, args) {
      fake.calls.push({ cmd, args: copy(args), hasArgs: args !== undefined });
      let answer = answers[cmd];
      if (Array.isArray(answer)) answer = answer.length > 1 ? answer.shift() : answer[0];
      return later((resolve, reject) => {
        if (!answer) reject(`command ${cmd} not found`);
        else if ('reject' in answer) reject(answer.reject);
        else resolve(copy(answer.value));
      });
    },
    plugin(name, op, args) {
      fake.storeOps.push({ name, op, args: copy(args) });
      return later((resolve, reject) => {
        if (name !== 'store') return reject('plugin not allowed');
        if (op === 'load') return seed.failLoad ? reject('store cannot be opened') : resolve(0);
        if (op === 'get') {
          const exists = Object.prototype.hasOwnProperty.call(store, args.key);
          return resolve({ exists, value: exists ? copy(store[args.key]) : null });
        }
        if (op === 'set') {
          if (seed.failSet) return reject('store cannot be written');
          store[args.key] = copy(args.value);
          return resolve(null);
        }
        reject(`unknown store operation ${op}`);
      });
    },
  };
  Object.defineProperty(window, '__VELLORAN__', { value: Object.freeze(bridge), writable: false, configurable: false });
}
