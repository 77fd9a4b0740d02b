// Installs the fake bridge before any page module is loaded: the page looks for the
// shell once, when its script loads.
import { afterEach } from 'vitest';
import { cleanup } from '@testing-library/preact';
import { FakeBridge } from './fakeBridge';
import { installDomGaps } from './domGaps';

installDomGaps();

export const bridge = new FakeBridge();
(window as unknown as { __VELLORAN__: FakeBridge }).__VELLORAN__ = bridge;

afterEach(() => {
  cleanup();
  bridge.reset();
});
