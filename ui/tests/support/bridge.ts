// The fake bridge that setup.ts installed for this test file.
import type { FakeBridge } from './fakeBridge';

export const bridge = (window as unknown as { __VELLORAN__: FakeBridge }).__VELLORAN__;
