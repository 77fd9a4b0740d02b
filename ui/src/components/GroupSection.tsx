// The account's API-key group: one button per key group of the relay; a click moves
// the key to that group, one move at a time.
import { useRef, useState } from 'preact/hooks';
import { switchCustomerApiKeyGroup } from '../api';
import { messageOf } from '../errors';
import { SpinnerIcon } from '../icons';
import type { ApiKeyItem, GroupItem } from '../types';

export interface GroupSectionProps {
  accountId: string;
  apiKey: ApiKeyItem | null;
  groups: GroupItem[];
  groupsLoading: boolean;
  // The key as the relay answered a move.
  onKeyChange: (key: ApiKeyItem) => void;
  // Sets the workspace's error line; '' clears it.
  onPageError: (message: string) => void;
}

export function GroupSection({ accountId, apiKey, groups, groupsLoading, onKeyChange, onPageError }: GroupSectionProps) {
  const [switchingGroupId, setSwitchingGroupId] = useState<number | null>(null);
  // Set synchronously, so a second click in the same frame starts no second switch.
  const switching = useRef(false);

  function switchGroup(group: GroupItem) {
    const key = apiKey;
    if (!key || key.group?.id === group.id || switching.current || switchingGroupId !== null) return;
    switching.current = true;
    setSwitchingGroupId(group.id);
    onPageError('');
    switchCustomerApiKeyGroup(accountId, key.id, group.id)
      .then(
        (answered) => onKeyChange({ ...key, group: answered }),
        (failure) => onPageError(messageOf(failure, '无法切换分组。')),
      )
      .finally(() => {
        switching.current = false;
        setSwitchingGroupId(null);
      });
  }

  const currentId = apiKey?.group?.id;
  let content;
  if (groupsLoading) {
    content = (
      <span class="group-loading">
        <SpinnerIcon size={15} class="spin" aria-hidden="true" />
        正在获取分组
      </span>
    );
  } else if (groups.length > 0) {
    content = groups.map((group) => (
      <button
        type="button"
        key={group.id}
        class={group.id === currentId ? 'is-active' : undefined}
        disabled={!apiKey || switchingGroupId !== null}
        onClick={() => switchGroup(group)}
      >
        <span>{group.name}</span>
        <code>
          {group.platform} · {String(group.rateMultiplier)}x
        </code>
        {switchingGroupId === group.id && <SpinnerIcon size={13} class="spin" aria-hidden="true" />}
      </button>
    ));
  } else {
    content = <span class="group-loading">暂无可用分组</span>;
  }

  return (
    <section class="group-section" data-tour-id="api-groups">
      <div class="group-heading">
        <span class="section-label">API 密钥分组</span>
        {!groupsLoading && currentId === undefined && <strong>请选择分组</strong>}
      </div>
      <nav class="group-switcher" aria-label="API 密钥分组">
        {content}
      </nav>
    </section>
  );
}
