// The account's configuration: its status, the key's group, the expiry, and the
// Codex block that points Codex at the relay with this account.
import type { AccountRecord } from '../store';
import type { ApiKeyItem } from '../types';
import { formatDate } from '../usage';
import { CodexConfigActions } from './CodexBlock';

export interface ConfigSectionProps {
  account: Pick<AccountRecord, 'id' | 'status' | 'expiresAt'>;
  apiKey: ApiKeyItem | null;
}

export function ConfigSection({ account, apiKey }: ConfigSectionProps) {
  const group = apiKey?.group ?? null;
  const expiresAt = typeof account.expiresAt === 'string' ? account.expiresAt : '';
  return (
    <section class="config-section" data-tour-id="account-config">
      <div class="section-heading">
        <h2>账号配置</h2>
        <span class={account.status === '可用' ? 'status is-ok' : 'status'}>{account.status}</span>
      </div>
      <div class="config-row">
        <span>API 密钥</span>
        <code>{group ? `已绑定 ${group.name}` : '尚未分组'}</code>
      </div>
      <dl class="account-facts">
        <div>
          <dt>有效期</dt>
          <dd>{expiresAt !== '' ? formatDate(expiresAt) : '长期有效'}</dd>
        </div>
      </dl>
      <CodexConfigActions accountId={account.id} groupAssigned={group !== null} />
    </section>
  );
}
