// "My account": the profile at the relay service, the entry to the re-login dialog
// and the optional e-mail binding. It loads the profile itself, on first showing, on
// every reload of the workspace and on its own refresh button.
import { useEffect, useState } from 'preact/hooks';
import { getCustomerProfile } from '../api';
import { trimWhite } from '../checks';
import { DEFAULT_BASE_URL } from '../config';
import { messageOf } from '../errors';
import { ChevronDownIcon, RefreshIcon } from '../icons';
import type { CustomerProfile } from '../types';
import { AccountAccessForm } from './AccountAccessForm';

export interface MyAccountPanelProps {
  accountId: string;
  reloadVersion: number;
  onBound: () => void;
  onRelogin: () => void;
}

export function MyAccountPanel({ accountId, reloadVersion, onBound, onRelogin }: MyAccountPanelProps) {
  const [panelOpen, setPanelOpen] = useState(false);
  const [bindingOpen, setBindingOpen] = useState(false);
  const [profile, setProfile] = useState<CustomerProfile | null>(null);
  const [profileLoading, setProfileLoading] = useState(true);
  const [profileError, setProfileError] = useState('');
  const [refreshCount, setRefreshCount] = useState(0);

  // A load whose panel went away, or that a newer load replaced, changes nothing.
  useEffect(() => {
    let live = true;
    setProfileLoading(true);
    setProfileError('');
    setProfile(null);
    getCustomerProfile(accountId).then(
      (answer) => live && setProfile(answer),
      (failure) => live && setProfileError(messageOf(failure, '无法获取账号资料。')),
    ).finally(() => live && setProfileLoading(false));
    return () => {
      live = false;
    };
  }, [accountId, reloadVersion, refreshCount]);

  const username = typeof profile?.username === 'string' ? trimWhite(profile.username) : '';

  return (
    <section
      class={panelOpen ? 'config-section my-account is-open' : 'config-section my-account'}
      aria-labelledby="my-account-title"
      aria-busy={profileLoading}
    >
      <div class="section-heading">
        <button
          type="button"
          class="my-account-toggle"
          aria-expanded={panelOpen}
          aria-controls="my-account-content"
          onClick={() => setPanelOpen((open) => !open)}
        >
          <h2 id="my-account-title">我的账号</h2>
          <ChevronDownIcon size={18} aria-hidden="true" />
        </button>
        <button
          type="button"
          class="icon-button"
          disabled={profileLoading}
          aria-label={profileError !== '' ? '重试获取账号资料' : '刷新账号资料'}
          onClick={() => setRefreshCount((count) => count + 1)}
        >
          <RefreshIcon size={18} class={profileLoading ? 'spin' : undefined} aria-hidden="true" />
        </button>
      </div>
      <div id="my-account-content" class="my-account-content" hidden={!panelOpen}>
        <div class="relogin-row">
          <div>
            <strong>授权 Token</strong>
            <span>失效时重新登录恢复授权</span>
          </div>
          <button type="button" class="relogin-button" onClick={onRelogin}>
            <RefreshIcon size={15} aria-hidden="true" />
            重新登录
          </button>
        </div>
        {profileLoading && (
          <p class="group-loading" role="status">
            正在获取账号资料…
          </p>
        )}
        {profileError !== '' && (
          <p class="form-error" role="alert">
            {profileError}
          </p>
        )}
        {profile && (
          <>
            <dl class="account-facts">
              <div>
                <dt>用户名</dt>
                <dd>{username !== '' ? username : '未设置'}</dd>
              </div>
              <div>
                <dt>邮箱</dt>
                <dd>{profile.email_verified === true ? profile.email : '未绑定 QQ 邮箱（可选）'}</dd>
              </div>
              <div>
                <dt>账号 ID</dt>
                <dd>{profile.id}</dd>
              </div>
            </dl>
            {profile.can_bind_email === true && !bindingOpen && (
              <button type="button" onClick={() => setBindingOpen(true)}>
                绑定 QQ 邮箱（可选）
              </button>
            )}
            {bindingOpen && (
              <AccountAccessForm
                accountId={accountId}
                baseUrl={DEFAULT_BASE_URL}
                binding
                onCancel={() => setBindingOpen(false)}
                onSuccess={() => {
                  setBindingOpen(false);
                  onBound();
                }}
              />
            )}
          </>
        )}
      </div>
    </section>
  );
}
