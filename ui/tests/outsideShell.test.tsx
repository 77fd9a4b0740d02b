// Without the desktop shell's bridge the page can neither call nor store anything.
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { render, screen, waitFor } from '@testing-library/preact';

let App: typeof import('../src/components/App').App;
let HomePage: typeof import('../src/components/HomePage').HomePage;
let newAccount: typeof import('../src/store').newAccount;

beforeAll(async () => {
  const saved = (window as unknown as Record<string, unknown>).__VELLORAN__;
  delete (window as unknown as Record<string, unknown>).__VELLORAN__;
  vi.resetModules();
  ({ App } = await import('../src/components/App'));
  ({ HomePage } = await import('../src/components/HomePage'));
  ({ newAccount } = await import('../src/store'));
  (window as unknown as Record<string, unknown>).__VELLORAN__ = saved;
});

describe('outside the desktop shell', () => {
  it('shows the sign-in message in place of the form', async () => {
    render(<App />);
    await waitFor(() => expect(screen.getByText('请使用桌面端并确保本地存储可用。')).toBeTruthy());
    expect(document.querySelector('section.account-access')).toBeNull();
  });

  it('disables the top-up button even with a code typed', () => {
    render(<HomePage account={newAccount('a', '', null)} storageWritable={true} onSuccess={() => {}} onOpen={() => {}} />);
    const input = screen.getByPlaceholderText('输入卡密') as HTMLInputElement;
    input.value = 'CODE';
    input.dispatchEvent(new Event('input', { bubbles: true }));
    expect((document.querySelector('button.primary') as HTMLButtonElement).disabled).toBe(true);
  });
});
